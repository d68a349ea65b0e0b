/*
 * Opens an Avahi client on its own queue poll and passes client state changes to the handler. The
 * session's address is the callback's user data, so the session lives on the heap and stays where
 * it was made.
 */
#include "kit/link/bonjour/AvahiSession.h"

#include <avahi-common/error.h>

#include "kit/link/bonjour/AvahiError.h"

namespace sorven {

AvahiSession::AvahiSession(std::shared_ptr<DispatchQueue> queue, StateHandler handler)
    : poll_(std::move(queue)), handler_(std::move(handler)) {}

std::unique_ptr<AvahiSession> AvahiSession::open(std::shared_ptr<DispatchQueue> queue, StateHandler handler,
                                                 std::error_code& error) {
    std::unique_ptr<AvahiSession> session(new AvahiSession(std::move(queue), std::move(handler)));
    int code = 0;
    AvahiClient* client = avahi_client_new(session->poll_.api(), AVAHI_CLIENT_NO_FAIL, &AvahiSession::clientCallback,
                                           session.get(), &code);
    if (!client) {
        // Avahi freed what it had made, including a client the callback saw.
        session->client_ = nullptr;
        session->handler_ = nullptr;
        error = avahiError(code);
        return nullptr;
    }
    session->client_ = client;
    error.clear();
    return session;
}

// The handler goes first, so nothing that happens during the teardown reaches the owner. The
// client is freed here in the body because its watches and timeouts need poll_, which is destroyed
// after it.
AvahiSession::~AvahiSession() {
    handler_ = nullptr;
    if (client_) avahi_client_free(client_);
}

void AvahiSession::clientCallback(AvahiClient* client, AvahiClientState state, void* userdata) {
    auto* self = static_cast<AvahiSession*>(userdata);
    // The first call comes from inside avahi_client_new, before client_ is set.
    if (!self->client_) self->client_ = client;
    std::error_code error;
    // Avahi keeps the reason on the client, so it is read while the callback still has one.
    if (state == AVAHI_CLIENT_FAILURE) error = avahiError(avahi_client_errno(client));
    if (self->handler_) self->handler_(state, error);
}

}  // namespace sorven
