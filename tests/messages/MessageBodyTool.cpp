// A small command-line bridge for the interoperability test: it writes the
// bodies of named sample messages and reads bodies given on standard input,
// so an independent property-list implementation can check both directions.
//
//   message-body-tool encode <sample>   body of the sample on stdout
//   message-body-tool decode <kind>     body on stdin; JSON of what was read
//
// The JSON of a decoded message is the message written again and rendered
// key by key: data as hexadecimal, dates as microseconds since 1970, so the
// test compares values and types exactly. A failure prints {"error": code}.
#include <plist/plist.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "kit/messages/PropertyListNodes.h"
#include "kit/messages/SorvenMessageCodec.h"

using namespace sorven;

namespace {

ByteBuffer bytes(std::initializer_list<std::uint8_t> list) { return ByteBuffer(std::vector<std::uint8_t>(list)); }

std::chrono::system_clock::time_point microsSince1970(std::int64_t micros) {
    return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
}

std::optional<SorvenMessage> sample(const std::string& name) {
    using CD = DeviceInformation::CaptureDevice;
    const auto id = *parseUuid("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
    if (name == "dalMessage") return DALMessage("Video Call", DALMessage::Command::stop);
    if (name == "dalStats") return DALStatsMessage(30, 255);
    if (name == "clientVideoPipelineSettings") return ClientVideoPipelineSettings(true);
    if (name == "generalSettings") {
        return GeneralSettings(4294967295u, true, false, true, false, std::string("Studio Mac \xC3\xA9"));
    }
    if (name == "generalSettingsEmpty") {
        return GeneralSettings(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }
    if (name == "deviceInformation") {
        return DeviceInformation::make(
            80u, DeviceInformation::BatteryState::charging, std::string("nominal"),
            std::make_shared<const CD>(DeviceInformation::CaptureDeviceType::wide, true, false),
            std::vector<DeviceInformation::CaptureDevicePtr>{
                std::make_shared<const CD>(DeviceInformation::CaptureDeviceType::selfie, false, true),
                std::make_shared<const CD>(DeviceInformation::CaptureDeviceType::wide, true, false)});
    }
    if (name == "networkDevice") {
        return NetworkDevice::make("A1B2", "Phone \xF0\x9F\x93\xB7", nullptr);
    }
    if (name == "requestNetworkDevice") return RequestNetworkDevice{};
    if (name == "realtimeStats") return RealtimeStats(std::uint8_t{30}, std::uint8_t{29}, 18446744073709551615ull);
    if (name == "recordingLibrary") {
        return RecordingLibrary({RecordingLibrary::File("/lib/a b.mp4", 1234, microsSince1970(1700000000123456)),
                                 RecordingLibrary::File("/lib/old.png", 0, microsSince1970(978307199500000))});
    }
    if (name == "response") return Response(id, true);
    if (name == "fileData") {
        FileData file(bytes({0x00, 0x01, 0xFF}), "x/y.bin", 3);
        file.id = id;
        return file;
    }
    if (name == "hevcData") return HEVCData(4294967295u, bytes({0, 0, 0, 1, 0x40, 0x01}));
    if (name == "h264Data") return H264Data(0, ByteBuffer());
    if (name == "watchAction") return WatchAction(WatchAction::ActionType::changePreviousScene);
    return std::nullopt;
}

nlohmann::json render(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value != 0;
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            if (value > static_cast<std::uint64_t>(INT64_MAX) && plistnodes::integerIsNegative(node)) {
                return static_cast<std::int64_t>(value);
            }
            return value;
        }
        case PLIST_STRING: {
            char* value = nullptr;
            plist_get_string_val(node, &value);
            std::string text(value ? value : "");
            std::free(value);
            return text;
        }
        case PLIST_DATA: {
            char* value = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &value, &length);
            std::string hex;
            for (std::uint64_t i = 0; i < length; ++i) {
                char two[3];
                std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(value[i]));
                hex += two;
            }
            std::free(value);
            return nlohmann::json{{"data", hex}};
        }
        case PLIST_DATE: {
            const double seconds = plistnodes::dateSeconds(node).value_or(0);
            return nlohmann::json{{"date", std::llround(seconds * 1e6) + 978307200000000LL}};
        }
        case PLIST_ARRAY: {
            auto array = nlohmann::json::array();
            for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
                array.push_back(render(plist_array_get_item(node, i)));
            }
            return array;
        }
        case PLIST_DICT: {
            auto object = nlohmann::json::object();
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iter, &key, &value);
                if (!key) break;
                object[key] = render(value);
                std::free(key);
            }
            std::free(iter);
            return object;
        }
        default: return "unexpected";
    }
}

const char* codeName(SorvenMessageError::Code code) {
    switch (code) {
        case SorvenMessageError::Code::invalidData: return "invalidData";
        case SorvenMessageError::Code::unpackable: return "unpackable";
        case SorvenMessageError::Code::dataCorrupted: return "dataCorrupted";
        case SorvenMessageError::Code::keyNotFound: return "keyNotFound";
        case SorvenMessageError::Code::typeMismatch: return "typeMismatch";
        case SorvenMessageError::Code::invalidValue: return "invalidValue";
    }
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: message-body-tool encode <sample> | decode <kind>\n";
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "encode") {
        const auto message = sample(argv[2]);
        if (!message) return 2;
        const auto body = SorvenMessageCodec::encode(*message);
        if (!body.ok()) return 1;
        std::fwrite(body.value().data(), 1, body.value().size(), stdout);
        return 0;
    }
    if (mode == "decode") {
        const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
        const auto kind = static_cast<std::uint32_t>(std::stoul(argv[2]));
        const auto result = SorvenMessageCodec::decode(kind, ByteBuffer::copy(input));
        if (!result.ok()) {
            std::cout << nlohmann::json{{"error", codeName(result.error().code())}}.dump() << "\n";
            return 0;
        }
        if (!result.value()) {
            std::cout << "null\n";
            return 0;
        }
        const auto again = SorvenMessageCodec::encode(*result.value());
        plist_t root = nullptr;
        plist_from_bin(reinterpret_cast<const char*>(again.value().data()),
                       static_cast<std::uint32_t>(again.value().size()), &root);
        std::cout << render(root).dump() << "\n";
        plist_free(root);
        return 0;
    }
    return 2;
}
