/*
 * Turns one received message into a flat JSON object by testing which alternative of the variant
 * it holds. The kind is set for every message, then at most one branch adds fields. A kind without
 * a branch, or a null device or information pointer, gives the kind alone.
 */
#include "MessageJson.h"

namespace sorven::tools {

namespace {

// An empty optional leaves its key out instead of writing null, so a reader can tell a setting
// that was not sent from one sent as false or 0.
template <class T>
void putIfPresent(nlohmann::json& out, const char* key, const std::optional<T>& value) {
    if (value) out[key] = *value;
}

// Only the size of the payload goes out, never its bytes: a unit of 5000 bytes gives "bytes":
// 5000.
template <SorvenMessageType Kind>
void putAccessUnit(nlohmann::json& out, const AccessUnitMessage<Kind>& unit) {
    out["sequenceNumber"] = unit.sequenceNumber;
    out["bytes"] = unit.data.size();
}

}  // namespace

nlohmann::json messageJson(const SorvenMessage& message) {
    nlohmann::json out = nlohmann::json::object();
    out["kind"] = std::string(caseName(sorvenMessageType(message)));
    if (auto* settings = std::get_if<GeneralSettings>(&message)) {
        putIfPresent(out, "averageBitRate", settings->averageBitRate);
        putIfPresent(out, "syncDeviceSettings", settings->syncDeviceSettings);
        putIfPresent(out, "startRecording", settings->startRecording);
        putIfPresent(out, "stopRecording", settings->stopRecording);
        putIfPresent(out, "usePeerToPeer", settings->usePeerToPeer);
        putIfPresent(out, "localEndpointName", settings->localEndpointName);
    } else if (auto* pipeline = std::get_if<ClientVideoPipelineSettings>(&message)) {
        putIfPresent(out, "enableCinematicBlur", pipeline->enableCinematicBlur);
    } else if (auto* device = std::get_if<std::shared_ptr<NetworkDevice>>(&message); device && *device) {
        out["deviceID"] = (*device)->deviceID();
        out["deviceName"] = (*device)->deviceName();
    } else if (auto* information = std::get_if<std::shared_ptr<DeviceInformation>>(&message);
               information && *information) {
        // Without a selected lens the key is left out.
        if (auto lens = (*information)->selectedCaptureDevice())
            out["selectedCaptureDevice"] = std::string(DeviceInformation::description(lens->type()));
    } else if (auto* hevc = std::get_if<HEVCData>(&message)) {
        putAccessUnit(out, *hevc);
    } else if (auto* raw = std::get_if<RawHEVCData>(&message)) {
        putAccessUnit(out, *raw);
    } else if (auto* h264 = std::get_if<H264Data>(&message)) {
        putAccessUnit(out, *h264);
    } else if (auto* rawH264 = std::get_if<RawH264Data>(&message)) {
        putAccessUnit(out, *rawH264);
    }
    return out;
}

}  // namespace sorven::tools
