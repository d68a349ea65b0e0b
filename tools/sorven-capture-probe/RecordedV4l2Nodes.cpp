/*
 * Stands in for the system's video node query with a list loaded from a JSON file. The loader
 * checks size, shape and each entry's fields, fills in defaults and stops at the first bad entry,
 * so a caller gets either the whole list or an error. The resulting query returns that same list
 * on each call.
 */
#include "RecordedV4l2Nodes.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven::tools {

namespace {

constexpr std::size_t maxFileBytes = 64 * 1024;
constexpr std::size_t maxNodes = 64;

class RecordedNodes final : public V4l2DeviceQuery {
public:
    explicit RecordedNodes(std::vector<V4l2Node> nodes) : nodes_(std::move(nodes)) {}
    std::vector<V4l2Node> nodes() override { return nodes_; }
    AnyPublisher<int> changes() override { return never_.eraseToAnyPublisher(); }

private:
    const std::vector<V4l2Node> nodes_;
    // Nothing is sent through it, so subscribers to changes() get no values.
    PassthroughSubject<int> never_;
};

// False means a required text is missing or a value is not a string. An absent optional key leaves
// `into` untouched, which lets the defaults below apply.
bool readText(const nlohmann::json& object, const char* key, std::string& into, bool required) {
    const auto found = object.find(key);
    if (found == object.end()) return !required;
    if (!found->is_string()) return false;
    into = found->get<std::string>();
    return true;
}

}  // namespace

std::shared_ptr<V4l2DeviceQuery> recordedV4l2Nodes(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return nullptr;
    }
    std::string text;
    // One byte more than the limit, to tell a full file from an oversized one: 65536 bytes pass,
    // while anything longer reads as 65537 and is refused.
    text.resize(maxFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > maxFileBytes) {
        error = file.string() + " is larger than 64 KiB";
        return nullptr;
    }
    // Parsing without exceptions turns malformed text into a discarded value, which is no array
    // and so fails the next check.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_array() || json.size() > maxNodes) {
        error = file.string() + " holds no list of at most 64 nodes";
        return nullptr;
    }
    std::vector<V4l2Node> nodes;
    for (const auto& entry : json) {
        V4l2Node node;
        const auto capture = entry.is_object() ? entry.find("capture") : entry.end();
        if (!entry.is_object() || !readText(entry, "node", node.nodePath, true) ||
            !readText(entry, "driver", node.driver, true) || !readText(entry, "card", node.card, true) ||
            !readText(entry, "name", node.name, false) || !readText(entry, "key", node.stableKey, false) ||
            !readText(entry, "index", node.index, false) || !readText(entry, "model", node.model, false) ||
            capture == entry.end() || !capture->is_boolean()) {
            error = file.string() + ": node " + std::to_string(nodes.size()) +
                    " needs \"node\", \"driver\" and \"card\" texts and a \"capture\" flag";
            return nullptr;
        }
        node.isCapture = capture->get<bool>();
        if (node.name.empty()) node.name = node.card;
        if (node.stableKey.empty()) node.stableKey = node.nodePath;
        // The position in the list, which gives each node a distinct number: 0, 1, 2.
        node.deviceNumber = nodes.size();
        nodes.push_back(std::move(node));
    }
    return std::make_shared<RecordedNodes>(std::move(nodes));
}

}  // namespace sorven::tools
