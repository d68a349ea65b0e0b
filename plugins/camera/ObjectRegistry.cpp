/*
 * Maps object IDs to the camera objects under one mutex. `find` hands out plain pointers that
 * outlive the lock, so objects are kept even after their ID is given to another.
 */
#include "plugins/camera/CameraObject.h"

namespace sorven::camera {

ObjectRegistry& ObjectRegistry::shared() {
    // Never destroyed: host threads may still ask while the process exits.
    static auto* registry = new ObjectRegistry;
    return *registry;
}

void ObjectRegistry::put(std::uint32_t id, std::shared_ptr<CameraObject> object) {
    MutexLock lock(mutex_);
    auto& slot = objects_[id];
    // Destroying the old object here would invalidate pointers that `find` returned earlier.
    if (slot) replaced_.push_back(std::move(slot));
    slot = std::move(object);
}

CameraObject* ObjectRegistry::find(std::uint32_t id) const {
    MutexLock lock(mutex_);
    const auto found = objects_.find(id);
    return found == objects_.end() ? nullptr : found->second.get();
}

std::size_t ObjectRegistry::count() const {
    MutexLock lock(mutex_);
    return objects_.size();
}

}  // namespace sorven::camera
