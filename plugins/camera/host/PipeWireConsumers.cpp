/*
 * Mirrors the PipeWire registry in three maps: bound clients, the client each node belongs to, and
 * the two nodes each link joins. Globals that appear or vanish update the maps, and a client's
 * info fills in its program name later. Queries join the maps only when asked, going from link to
 * input node to client to program, so the globals may arrive in any order.
 */
#include "plugins/camera/host/PipeWireConsumers.h"

#include <cstdlib>
#include <cstring>
#include <optional>

namespace sorven::camera {

namespace {

// Accepts a value only if the whole text parses and fits 32 bits: "42" gives 42, while "42x", an
// empty text and a missing key give nothing.
std::optional<std::uint32_t> number(const spa_dict* props, const char* key) {
    const char* text = props ? spa_dict_lookup(props, key) : nullptr;
    if (!text) return std::nullopt;
    char* end = nullptr;
    const auto value = std::strtoul(text, &end, 10);
    if (end == text || *end || value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

PipeWireConsumers::PipeWireConsumers(pw_core* core, std::function<void()> changed) : changed_(std::move(changed)) {
    registry_ = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    if (!registry_) return;
    // The listener keeps a pointer to this table rather than a copy, so it has to outlive the
    // constructor; one static table serves every instance.
    static const pw_registry_events events = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = &PipeWireConsumers::onGlobal;
        e.global_remove = &PipeWireConsumers::onGlobalRemove;
        return e;
    }();
    pw_registry_add_listener(registry_, &registryListener_, &events, this);
}

// Clients are released before the registry they were bound through, each by forgetClient so that
// its hook is unlinked before its memory goes.
PipeWireConsumers::~PipeWireConsumers() {
    while (!clients_.empty()) forgetClient(clients_.begin()->first);
    if (registry_) {
        spa_hook_remove(&registryListener_);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    }
}

// Goes through the links in ascending id order and skips one as soon as a step is unknown. With
// link 60 = {40, 52}, node 52 owned by client 33 and client 33 named "viewer", asking for node 40
// gives "viewer".
std::string PipeWireConsumers::programConsuming(std::uint32_t node) const {
    for (const auto& [id, link] : links_) {
        if (link.first != node) continue;
        const auto owner = nodeClients_.find(link.second);
        if (owner == nodeClients_.end()) continue;
        const auto client = clients_.find(owner->second);
        if (client != clients_.end() && !client->second->binary.empty()) return client->second->binary;
    }
    return {};
}

std::size_t PipeWireConsumers::linksFrom(std::uint32_t node) const {
    std::size_t count = 0;
    for (const auto& [id, link] : links_) count += link.first == node;
    return count;
}

void PipeWireConsumers::onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                                 const spa_dict* props) {
    auto& self = *static_cast<PipeWireConsumers*>(data);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
        self.bindClient(id, type);
        return;  // known once its info comes
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        const auto client = number(props, PW_KEY_CLIENT_ID);
        if (!client) return;
        self.nodeClients_[id] = *client;
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
        const auto output = number(props, PW_KEY_LINK_OUTPUT_NODE), input = number(props, PW_KEY_LINK_INPUT_NODE);
        if (!output || !input) return;
        self.links_[id] = {*output, *input};
    } else {
        return;
    }
    if (self.changed_) self.changed_();
}

void PipeWireConsumers::onGlobalRemove(void* data, std::uint32_t id) {
    auto& self = *static_cast<PipeWireConsumers*>(data);
    // The erase calls stand left of || so that they run even when `known` is already true. Clients
    // are looked up before forgetClient removes the entry, and `changed_` runs last so it sees the
    // updated maps.
    bool known = self.clients_.count(id) > 0;
    known = self.nodeClients_.erase(id) > 0 || known;
    known = self.links_.erase(id) > 0 || known;
    self.forgetClient(id);
    if (known && self.changed_) self.changed_();
}

void PipeWireConsumers::bindClient(std::uint32_t id, const char* type) {
    auto* proxy = static_cast<pw_proxy*>(pw_registry_bind(registry_, id, type, PW_VERSION_CLIENT, 0));
    if (!proxy) return;
    auto client = std::make_unique<Client>();
    client->owner = this;
    client->proxy = proxy;
    static const pw_client_events events = [] {
        pw_client_events e{};
        e.version = PW_VERSION_CLIENT_EVENTS;
        e.info = &PipeWireConsumers::onClientInfo;
        return e;
    }();
    // The listener data is the Client's heap address, which stays valid when the unique_ptr moves
    // into the map.
    pw_client_add_listener(reinterpret_cast<pw_client*>(proxy), &client->listener, &events, client.get());
    // Assigning over an existing entry would free a Client whose hook is still linked, so an old
    // one under this id is taken down first.
    forgetClient(id);
    clients_[id] = std::move(client);
}

void PipeWireConsumers::onClientInfo(void* data, const pw_client_info* info) {
    auto& client = *static_cast<Client*>(data);
    // An info event may report other changes, so the properties are read only when the mask flags
    // them.
    if (!info || !(info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS) || !info->props) return;
    const char* binary = spa_dict_lookup(info->props, PW_KEY_APP_PROCESS_BINARY);
    if (!binary || client.binary == binary) return;
    client.binary = binary;
    if (client.owner->changed_) client.owner->changed_();
}

// Unknown ids are ignored, which lets onGlobalRemove pass any id. The hook lives inside the
// Client, so it must be unlinked before the erase frees it.
void PipeWireConsumers::forgetClient(std::uint32_t id) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) return;
    spa_hook_remove(&found->second->listener);
    pw_proxy_destroy(found->second->proxy);
    clients_.erase(found);
}

}  // namespace sorven::camera
