// Settings the application pushes to a phone. Every field is optional and a
// message carries only what it means to change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/messages/KeyedDecoder.h"
#include "kit/messages/KeyedEncoder.h"
#include "kit/messages/SorvenMessageType.h"

namespace sorven {

// An empty field differs from a present false or 0: the first says nothing, the second is a value
// the phone receives.
struct GeneralSettings {
    static constexpr SorvenMessageType sorvenMessageType = SorvenMessageType::generalSettings;

    std::optional<std::uint32_t> averageBitRate;
    std::optional<bool> syncDeviceSettings;
    std::optional<bool> startRecording;
    // Independent of startRecording: the record accepts both, either or neither.
    std::optional<bool> stopRecording;
    // Whether the phone may use peer-to-peer Wi-Fi for its network link.
    std::optional<bool> usePeerToPeer;
    // The Bonjour service name the application listens under.
    std::optional<std::string> localEndpointName;

    // Four optional booleans stand side by side here, so swapped arguments still compile; keep the
    // order of the fields.
    GeneralSettings(std::optional<std::uint32_t> averageBitRate, std::optional<bool> syncDeviceSettings,
                    std::optional<bool> startRecording, std::optional<bool> stopRecording,
                    std::optional<bool> usePeerToPeer, std::optional<std::string> localEndpointName)
        : averageBitRate(averageBitRate),
          syncDeviceSettings(syncDeviceSettings),
          startRecording(startRecording),
          stopRecording(stopRecording),
          usePeerToPeer(usePeerToPeer),
          localEndpointName(std::move(localEndpointName)) {}

    // Only engaged fields become keys. A record with just startRecording set to false writes one
    // entry, holding false.
    void encode(KeyedEncoder& encoder) const {
        encoder.encodeIfPresent("averageBitRate", averageBitRate);
        encoder.encodeIfPresent("syncDeviceSettings", syncDeviceSettings);
        encoder.encodeIfPresent("startRecording", startRecording);
        encoder.encodeIfPresent("stopRecording", stopRecording);
        encoder.encodeIfPresent("usePeerToPeer", usePeerToPeer);
        encoder.encodeIfPresent("localEndpointName", localEndpointName);
    }
    // The list is positional and must follow the constructor's parameters. A missing key gives an
    // empty field, but a present one of the wrong type throws, as does a bit rate above
    // 4294967295.
    static GeneralSettings decode(const KeyedDecoder& decoder) {
        return {decoder.decodeIfPresent<std::uint32_t>("averageBitRate"),
                decoder.decodeIfPresent<bool>("syncDeviceSettings"),
                decoder.decodeIfPresent<bool>("startRecording"),
                decoder.decodeIfPresent<bool>("stopRecording"),
                decoder.decodeIfPresent<bool>("usePeerToPeer"),
                decoder.decodeIfPresent<std::string>("localEndpointName")};
    }

    // Compares presence too, so an empty field and one holding false are unequal.
    friend bool operator==(const GeneralSettings&, const GeneralSettings&) = default;
};

}  // namespace sorven
