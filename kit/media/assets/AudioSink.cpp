/*
 * Holds one factory for the whole process behind a mutex and calls it for each default sink
 * requested.
 */
#include "kit/media/assets/AudioSink.h"

#include "kit/platform/Mutex.h"

namespace sorven {

namespace {
Mutex factoryMutex;
AudioSink::Factory& factory() SORVEN_REQUIRES(factoryMutex) {
    static AudioSink::Factory installed;
    return installed;
}
}  // namespace

void AudioSink::setDefaultFactory(Factory made) {
    MutexLock lock(factoryMutex);
    factory() = std::move(made);
}

std::shared_ptr<AudioSink> AudioSink::makeDefault() {
    Factory make;
    {
        // Copied under the lock but called after it, so a slow factory does not hold up
        // setDefaultFactory().
        MutexLock lock(factoryMutex);
        make = factory();
    }
    return make ? make() : nullptr;
}

}  // namespace sorven
