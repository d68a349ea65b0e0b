/*
 * Guards the placeholder text with the layer's own mutex and carries it through JSON next to what
 * the base class encodes.
 */
#include "kit/scenes/OverlayVideo.h"
#include "kit/platform/Mutex.h"

#include <nlohmann/json.hpp>

#include "kit/scenes/JsonReader.h"

namespace sorven {

std::string OverlayVideo::dummy() const {
    MutexLock lock(mutex_);
    return dummy_;
}

void OverlayVideo::setDummy(std::string dummy) {
    MutexLock lock(mutex_);
    // The old text leaves in the parameter, which outlives the lock, so it is freed after
    // unlocking.
    dummy_.swap(dummy);
}

void OverlayVideo::encode(nlohmann::json& object) const {
    Overlay::encode(object);
    object["dummy"] = dummy();
}

std::shared_ptr<OverlayVideo> OverlayVideo::decode(const JsonReader& reader) {
    const auto id = decodeId(reader);
    return std::make_shared<OverlayVideo>(id, reader.string("dummy"));
}

}  // namespace sorven
