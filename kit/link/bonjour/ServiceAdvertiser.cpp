/*
 * Publishes one service through an Avahi entry group, driven by the client states passed to
 * clientStateChanged. The running state leads to registerService, which adds the service to the
 * group and commits it; the daemon's verdict arrives later in groupCallback, which reports the
 * name or picks another and registers again. The group and the name are shared by these steps, and
 * the name outlives the group, so a registration after a reset starts from the last one chosen.
 */
#include "kit/link/bonjour/ServiceAdvertiser.h"

#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include "kit/core/Log.h"
#include "kit/link/bonjour/AvahiError.h"

namespace sorven {

ServiceAdvertiser::ServiceAdvertiser(AvahiSession& session, std::string type, std::uint16_t port,
                                     std::optional<std::string> name, Handlers handlers)
    : session_(session), type_(std::move(type)), port_(port), name_(std::move(name)), handlers_(std::move(handlers)) {}

// Must run while the session's client still exists: freeing an Avahi client also frees its groups,
// and group_ would then dangle.
ServiceAdvertiser::~ServiceAdvertiser() {
    if (group_) avahi_entry_group_free(group_);
}

void ServiceAdvertiser::clientStateChanged(AvahiClientState state) {
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING: registerService(); break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name is being renegotiated; register again once it settles.
            if (group_) avahi_entry_group_reset(group_);
            break;
        case AVAHI_CLIENT_FAILURE:
        case AVAHI_CLIENT_CONNECTING:
            // The group died with the daemon connection.
            if (group_) avahi_entry_group_free(group_);
            // Null makes the next registerService create a group on the client instead of using
            // the freed one.
            group_ = nullptr;
            break;
    }
}

void ServiceAdvertiser::registerService() {
    AvahiClient* client = session_.client();
    if (!client) return;
    if (!group_) {
        group_ = avahi_entry_group_new(client, &ServiceAdvertiser::groupCallback, this);
        if (!group_) {
            fail(avahiError(avahi_client_errno(client)));
            return;
        }
    }
    // A group that already holds the service is left alone, so a repeated running state does not
    // add it twice.
    if (!avahi_entry_group_is_empty(group_)) return;
    if (!name_) {
        const char* host = avahi_client_get_host_name(client);
        name_ = host ? host : "Sorven";
    }
    // Tries names until one is free locally: with "Desk" and "Desk #2" taken, the third pass adds
    // "Desk #3". Any other error ends the attempt.
    for (;;) {
        int result = avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                   name_->c_str(), type_.c_str(), nullptr, nullptr, port_, nullptr);
        if (result == AVAHI_ERR_COLLISION) {
            // A local service holds the name already.
            char* alternative = avahi_alternative_service_name(name_->c_str());
            name_ = alternative;
            avahi_free(alternative);
            continue;
        }
        if (result < 0) {
            fail(avahiError(result));
            return;
        }
        break;
    }
    if (int result = avahi_entry_group_commit(group_); result < 0) fail(avahiError(result));
}

void ServiceAdvertiser::groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
    auto* self = static_cast<ServiceAdvertiser*>(userdata);
    if (!self->group_) self->group_ = group;  // the first call comes from inside avahi_entry_group_new
    switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            if (self->handlers_.registered && self->name_) self->handlers_.registered(*self->name_);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION: {
            // Another host on the network holds the name: take the next one.
            char* alternative = avahi_alternative_service_name(self->name_->c_str());
            Log::debug("Service name " + *self->name_ + " is taken; registering as " + alternative);
            self->name_ = alternative;
            avahi_free(alternative);
            // Only an emptied group gets past the check in registerService, so the reset has to
            // come first.
            avahi_entry_group_reset(group);
            self->registerService();
            break;
        }
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->fail(avahiError(avahi_client_errno(avahi_entry_group_get_client(group))));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING: break;
    }
}

void ServiceAdvertiser::fail(std::error_code error) {
    if (handlers_.failed) handlers_.failed(error);
}

}  // namespace sorven
