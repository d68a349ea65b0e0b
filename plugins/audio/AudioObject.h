// The driver's addressable objects: each has a fixed identifier and answers
// its host's property requests from its own table (plugins/common). Objects
// are made by `Driver::initialize` and live as long as their driver.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "plugins/audio/interface/SorvenAudioDriver.h"
#include "plugins/common/FourCC.h"
#include "plugins/common/PropertyTable.h"

namespace sorven::audio {

enum class AudioObjectIdentifier : std::uint32_t {
    plugin = 1,
    device = 3,
    streamInput = 4,
    volumeInputMaster = 5,
    muteInputMaster = 6,
    streamOutput = 8,
    volumeOutputMaster = 9,
    muteOutputMaster = 10,
};

inline constexpr std::array<AudioObjectIdentifier, 8> allAudioObjectIdentifiers{
    AudioObjectIdentifier::plugin,
    AudioObjectIdentifier::device,
    AudioObjectIdentifier::streamInput,
    AudioObjectIdentifier::volumeInputMaster,
    AudioObjectIdentifier::muteInputMaster,
    AudioObjectIdentifier::streamOutput,
    AudioObjectIdentifier::volumeOutputMaster,
    AudioObjectIdentifier::muteOutputMaster,
};

constexpr std::uint32_t rawValue(AudioObjectIdentifier id) { return static_cast<std::uint32_t>(id); }

// The identifier a host number names; nothing for 2, 7 and every other number.
constexpr std::optional<AudioObjectIdentifier> audioObjectIdentifier(std::uint32_t raw) {
    for (auto id : allAudioObjectIdentifiers)
        if (rawValue(id) == raw) return id;
    return std::nullopt;
}

class AudioObject {
public:
    // What an object is, so the I/O path can check a registered object
    // without a dynamic cast.
    enum class Kind { plugin, device, stream, volumeControl, muteControl };

    AudioObject(AudioObjectIdentifier id, Kind kind) : id_(id), kind_(kind) {}
    virtual ~AudioObject() = default;
    AudioObject(const AudioObject&) = delete;
    AudioObject& operator=(const AudioObject&) = delete;

    AudioObjectIdentifier id() const { return id_; }
    Kind kind() const { return kind_; }
    // Built on the first request, from any host thread, and kept.
    const plugin::PropertyTable& properties() const {
        // Objects are never made const; the table only needs `this` to reach
        // the state its getters and setters read and change.
        return table_.get([this] { return const_cast<AudioObject*>(this)->makeProperties(); });
    }

protected:
    virtual plugin::PropertyTable makeProperties() = 0;

private:
    AudioObjectIdentifier id_;
    Kind kind_;
    plugin::LazyPropertyTable table_;
};

}  // namespace sorven::audio
