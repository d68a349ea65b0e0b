// Who consumes a PipeWire node: follows the registry's links out of the node
// to the nodes they feed, those nodes' clients, and each client's program
// (application.process.binary). A client's global carries only its security
// properties; the program name comes with the client's info, so every
// client is bound and its info followed.
//
// Threads: everything here runs on the PipeWire loop's thread that owns the
// core; `changed` is called there after every registry or client change.
#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace sorven::camera {

class PipeWireConsumers {
public:
    PipeWireConsumers(pw_core* core, std::function<void()> changed);
    ~PipeWireConsumers();
    PipeWireConsumers(const PipeWireConsumers&) = delete;
    PipeWireConsumers& operator=(const PipeWireConsumers&) = delete;

    // The program of the first known consumer of `node`; empty when none is
    // known (no link yet, or its client's info has not come).
    std::string programConsuming(std::uint32_t node) const;
    // How many links lead out of `node`.
    std::size_t linksFrom(std::uint32_t node) const;

private:
    struct Client {
        PipeWireConsumers* owner = nullptr;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
        std::string binary;
    };

    static void onGlobal(void* data, std::uint32_t id, std::uint32_t permissions, const char* type,
                         std::uint32_t version, const spa_dict* props);
    static void onGlobalRemove(void* data, std::uint32_t id);
    static void onClientInfo(void* data, const pw_client_info* info);
    void bindClient(std::uint32_t id, const char* type);
    void forgetClient(std::uint32_t id);

    pw_registry* registry_ = nullptr;
    spa_hook registryListener_{};
    std::function<void()> changed_;
    std::map<std::uint32_t, std::unique_ptr<Client>> clients_;
    std::map<std::uint32_t, std::uint32_t> nodeClients_;                      // node: its client
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> links_;  // link: output node, input node
};

}  // namespace sorven::camera
