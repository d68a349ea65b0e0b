#include "kit/media/assets/AudioSink.h"

#include <mutex>

namespace sorven {

namespace {
std::mutex factoryMutex;
AudioSink::Factory& factory() {
    static AudioSink::Factory installed;
    return installed;
}
}  // namespace

void AudioSink::setDefaultFactory(Factory made) {
    std::lock_guard lock(factoryMutex);
    factory() = std::move(made);
}

std::shared_ptr<AudioSink> AudioSink::makeDefault() {
    Factory make;
    {
        std::lock_guard lock(factoryMutex);
        make = factory();
    }
    return make ? make() : nullptr;
}

}  // namespace sorven
