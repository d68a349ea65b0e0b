// Tells a phone whether its camera pipeline should blur the background;
// an absent flag asks for no change.
#pragma once

#include <optional>

#include "kit/messages/KeyedDecoder.h"
#include "kit/messages/KeyedEncoder.h"
#include "kit/messages/SorvenMessageType.h"

namespace sorven {

struct ClientVideoPipelineSettings {
    static constexpr SorvenMessageType sorvenMessageType = SorvenMessageType::clientVideoPipelineSettings;

    std::optional<bool> enableCinematicBlur;

    explicit ClientVideoPipelineSettings(std::optional<bool> enableCinematicBlur)
        : enableCinematicBlur(enableCinematicBlur) {}

    void encode(KeyedEncoder& encoder) const { encoder.encodeIfPresent("enableCinematicBlur", enableCinematicBlur); }
    static ClientVideoPipelineSettings decode(const KeyedDecoder& decoder) {
        return ClientVideoPipelineSettings(decoder.decodeIfPresent<bool>("enableCinematicBlur"));
    }

    friend bool operator==(const ClientVideoPipelineSettings&, const ClientVideoPipelineSettings&) = default;
};

}  // namespace sorven
