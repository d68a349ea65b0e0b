// The test's PipeWire graph as `pw-dump` shows it, stand-ins for plugged
// audio devices, and a player of a tone into one node, for tests that check
// what is linked to what.
#pragma once

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven::test {

// The test run's PipeWire graph as `pw-dump` shows it: the nodes, the links
// between them and the session manager's defaults.
struct AudioGraph {
    struct Node {
        std::string name, mediaClass, target;
        int client = -1;
        int processID = 0;  // of the client that made it
    };
    std::map<int, Node> nodes;
    std::vector<std::pair<int, int>> links;  // output node, input node
    std::string defaultSink, defaultSource;

    static AudioGraph now() {
        using nlohmann::json;
        AudioGraph graph;
        const auto dump = json::parse(shellOutput("pw-dump 2>/dev/null"), nullptr, false);
        if (!dump.is_array()) return graph;
        const auto text = [](const json& props, const char* key) {
            if (!props.contains(key)) return std::string();
            return props[key].is_string() ? props[key].get<std::string>() : props[key].dump();
        };
        std::map<int, int> clientProcess;
        for (const auto& object : dump) {
            if (!object.is_object()) continue;
            const auto type = object.value("type", "");
            const json info = object.value("info", json::object());
            const json props = info.is_object() ? info.value("props", json::object()) : json::object();
            if (type == "PipeWire:Interface:Client") {
                clientProcess[object.value("id", -1)] = std::atoi(text(props, "application.process.id").c_str());
            } else if (type == "PipeWire:Interface:Node") {
                graph.nodes[object.value("id", -1)] = {text(props, "node.name"), text(props, "media.class"),
                                                       text(props, "target.object"),
                                                       std::atoi(text(props, "client.id").c_str())};
            } else if (type == "PipeWire:Interface:Link" && info.is_object()) {
                graph.links.emplace_back(info.value("output-node-id", -1), info.value("input-node-id", -1));
            } else if (type == "PipeWire:Interface:Metadata" &&
                       object.value("props", json::object()).value("metadata.name", "") == "default") {
                for (const auto& entry : object.value("metadata", json::array())) {
                    const json value = entry.value("value", json::object());
                    const auto name = value.is_object() ? value.value("name", "") : std::string();
                    if (entry.value("key", "") == "default.audio.sink") graph.defaultSink = name;
                    if (entry.value("key", "") == "default.audio.source") graph.defaultSource = name;
                }
            }
        }
        for (auto& [id, node] : graph.nodes)
            if (clientProcess.count(node.client)) node.processID = clientProcess[node.client];
        return graph;
    }

    // The names of the nodes the node of that name feeds.
    std::vector<std::string> fedBy(const std::string& name) const {
        std::vector<std::string> fed;
        for (const auto& [out, in] : links)
            if (nodes.count(out) && nodes.at(out).name == name && nodes.count(in)) fed.push_back(nodes.at(in).name);
        return fed;
    }
    // Whether the node of that name feeds a node that process made.
    bool feedsProcess(const std::string& name, int processID) const {
        for (const auto& [out, in] : links)
            if (nodes.count(out) && nodes.at(out).name == name && nodes.count(in) &&
                nodes.at(in).processID == processID)
                return true;
        return false;
    }
    std::string describe() const {
        std::ostringstream text;
        text << "defaults: sink " << defaultSink << ", source " << defaultSource << "\n";
        for (const auto& [id, node] : nodes)
            text << "node " << id << " " << node.name << " (" << node.mediaClass << ", target " << node.target
                 << ", process " << node.processID << ")\n";
        for (const auto& [out, in] : links)
            text << "link " << (nodes.count(out) ? nodes.at(out).name : "?") << " -> "
                 << (nodes.count(in) ? nodes.at(in).name : "?") << "\n";
        return text.str();
    }
};

// A node of the test's PipeWire standing in for a plugged device, removed
// with the object. Like a device whose monitor gave it no session priority.
// Never suspended: WirePlumber 0.4.13 crashes when a node it is about to
// suspend (5 s after it went idle) is destroyed first, as a test's are.
struct StandInDevice {
    std::string name;
    StandInDevice(std::string name, const std::string& properties) : name(std::move(name)) {
        shellOutput("pw-cli create-node adapter '{ " + properties + " node.name=" + this->name +
                    " session.suspend-timeout-seconds=0 object.linger=true }' >/dev/null 2>&1");
    }
    ~StandInDevice() {
        shellOutput(
            "for id in $(pw-cli ls Node | awk '/^[[:space:]]*id [0-9]+,/{gsub(\",\",\"\",$2); id=$2} "
            "/node.name = \"" +
            name + "\"/{print id}'); do pw-cli destroy $id; done >/dev/null 2>&1");
    }
};

// pw-play playing `tone` into the node `target`; a player that the session
// manager linked elsewhere (it may link one to the default sink while it
// has not taken in its target yet) is started again.
class TonePlayer {
public:
    TonePlayer(std::filesystem::path tone, std::string target) : tone_(std::move(tone)), target_(std::move(target)) {}

    // Whether the player feeds its target alone.
    bool feeds(const AudioGraph& graph) {
        bool intoTarget = false, elsewhere = false;
        for (const auto& [out, in] : graph.links)
            if (player_ && graph.nodes.count(out) && graph.nodes.at(out).processID == player_->pid() &&
                graph.nodes.count(in))
                (graph.nodes.at(in).name == target_ ? intoTarget : elsewhere) = true;
        if (!player_ || elsewhere)
            player_ = std::make_unique<ToolProcess>(
                "/usr/bin/pw-play",
                std::vector<std::string>{"--target", target_, "-P", "{ node.dont-reconnect = true }", tone_.string()});
        return intoTarget && !elsewhere;
    }

private:
    std::filesystem::path tone_;
    std::string target_;
    std::unique_ptr<ToolProcess> player_;
};

}  // namespace sorven::test
