// The plug-in object (identifier 1): names the driver and lists its one
// device. 'uidd' answers the device for the device's own unique identifier
// (a text object passed as the qualifier) and 0, no object, for any other.
#pragma once

#include "plugins/audio/AudioObject.h"

namespace sorven::audio {

class Plugin final : public AudioObject {
public:
    Plugin() : AudioObject(AudioObjectIdentifier::plugin, Kind::plugin) {}

private:
    plugin::PropertyTable makeProperties() override;
};

}  // namespace sorven::audio
