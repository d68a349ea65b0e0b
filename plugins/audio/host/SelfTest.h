// `sorven-audio-host --selftest`: drives the driver's table without
// PipeWire (initialise, a client, start, cycles of a 440 Hz tone through the
// write mix and back through the read input, stop) and writes one JSON
// object: what each step answered, whether the tone came back one buffer
// later unchanged, and the property dump.
#pragma once

#include <nlohmann/json.hpp>

#include "plugins/audio/host/LoadedAudioDriver.h"

namespace sorven::audio {

// The report; "passed" is true when every step answered 0 and the tone
// came back.
nlohmann::json runSelfTest(LoadedAudioDriver& driver);

}  // namespace sorven::audio
