// Every property of every object the driver publishes, read through its
// table and decoded by the kind an audio server knows each selector to
// have, as JSON: {"objects": [{"id": 1, "properties": {"lnam": "...", ...}}]}.
// Objects are found as a server finds them: the plug-in's owned objects,
// then the device's owned objects in the global scope.
#pragma once

#include <nlohmann/json.hpp>

#include "plugins/audio/host/LoadedAudioDriver.h"

namespace sorven::audio {

nlohmann::json propertyDump(const LoadedAudioDriver& driver);

}  // namespace sorven::audio
