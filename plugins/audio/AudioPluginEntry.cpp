// The library's one export: the factory the host calls after dlopen.
#include <algorithm>
#include <mutex>

#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"
#include "kit/platform/Uuid.h"
#include "plugins/audio/Driver.h"

extern "C" __attribute__((visibility("default"))) SorvenAudioDriverRef SorvenAudio_Create(
    void*, const SorvenUUIDBytes* requestedType) {
    using namespace sorven;
    if (!requestedType) return nullptr;
    static const auto pluginType = parseUuid(SORVEN_AUDIO_PLUGIN_TYPE_UUID);
    if (!pluginType || !std::equal(pluginType->begin(), pluginType->end(), requestedType->bytes)) return nullptr;
    // Logging can be set up once per process, and the host may ask again.
    static std::once_flag configured;
    std::call_once(configured, [] {
        Constants::configureOnce(EnvironmentConstants());
        Log::setup("HAL");
    });
    return audio::Driver::shared().ref();
}
