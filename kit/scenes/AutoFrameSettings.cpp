/*
 * Maps the framing and speed choices to the numbers the framer works with and to the text stored
 * in JSON. The rawValue switches are the one table for both directions: toJson writes through them
 * and the two FromRawValue functions search them, so written text reads back as the same case.
 * fromJson hands out a value only once all three keys have been read; a throw on the way leaves
 * the caller with nothing half filled.
 */
#include "kit/scenes/AutoFrameSettings.h"

#include <string>

#include <nlohmann/json.hpp>

#include "kit/scenes/JsonReader.h"

namespace sorven {

double AutoFrameSettings::value(Framing framing) {
    switch (framing) {
        case Framing::left: return 0.1667;
        case Framing::center: return 0.0;
        case Framing::right: return -0.1667;
    }
    // Reached only by an enum value outside the named cases, such as one made by a cast; it then
    // counts as center.
    return 0.0;
}

double AutoFrameSettings::value(Speed speed) {
    switch (speed) {
        case Speed::slow: return 0.05;
        case Speed::medium: return 1.0;
        case Speed::fast: return 2.0;
    }
    // Same number as slow, the struct's default speed.
    return 0.05;
}

std::string_view AutoFrameSettings::rawValue(Framing framing) {
    switch (framing) {
        case Framing::left: return "left";
        case Framing::center: return "center";
        case Framing::right: return "right";
    }
    return "center";
}

std::string_view AutoFrameSettings::rawValue(Speed speed) {
    switch (speed) {
        case Speed::slow: return "slow";
        case Speed::medium: return "medium";
        case Speed::fast: return "fast";
    }
    return "slow";
}

std::optional<AutoFrameSettings::Framing> AutoFrameSettings::framingFromRawValue(std::string_view rawValue) {
    // The cases are listed by hand: one added to the enum but not here would be written by toJson
    // and then refused by fromJson.
    for (auto framing : {Framing::left, Framing::center, Framing::right})
        if (AutoFrameSettings::rawValue(framing) == rawValue) return framing;
    return std::nullopt;
}

std::optional<AutoFrameSettings::Speed> AutoFrameSettings::speedFromRawValue(std::string_view rawValue) {
    for (auto speed : {Speed::slow, Speed::medium, Speed::fast})
        if (AutoFrameSettings::rawValue(speed) == rawValue) return speed;
    return std::nullopt;
}

nlohmann::json AutoFrameSettings::toJson() const {
    nlohmann::json object = nlohmann::json::object();
    object["framing"] = std::string(rawValue(framing));
    object["speed"] = std::string(rawValue(speed));
    object["zoom"] = zoom;
    return object;
}

AutoFrameSettings AutoFrameSettings::fromJson(const nlohmann::json& value, const JsonCodingPath& at) {
    const JsonReader reader(value, at);
    AutoFrameSettings settings;
    const auto framingText = reader.string("framing");
    const auto framing = framingFromRawValue(framingText);
    // Checked before speed is read, so when both texts are invalid the error names framing.
    if (!framing)
        throw JsonCodingPath(at, "framing")
            .dataCorrupted("Cannot initialize Framing from invalid String value " + framingText);
    const auto speedText = reader.string("speed");
    const auto speed = speedFromRawValue(speedText);
    if (!speed)
        throw JsonCodingPath(at, "speed")
            .dataCorrupted("Cannot initialize Speed from invalid String value " + speedText);
    settings.framing = *framing;
    settings.speed = *speed;
    settings.zoom = reader.number("zoom");
    return settings;
}

}  // namespace sorven
