// The camera plug-in's addressable objects (plug-in, device, stream) and the
// process-wide registry that maps the host's object numbers to them. Each
// object answers property requests from a table it builds on its first
// request and keeps; tables and the registry may be read from any host
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kit/platform/Mutex.h"
#include "plugins/common/PropertyTable.h"

namespace sorven::camera {

class CameraObject {
public:
    enum class Kind { plugin, device, stream };

    virtual ~CameraObject() = default;
    virtual Kind kind() const = 0;

    std::uint32_t cmioObjectID() const { return cmioObjectID_.load(std::memory_order_acquire); }
    void setCmioObjectID(std::uint32_t id) { cmioObjectID_.store(id, std::memory_order_release); }

    const plugin::PropertyTable& properties() const {
        return table_.get([this] { return buildProperties(); });
    }

protected:
    virtual plugin::PropertyTable buildProperties() const = 0;

private:
    std::atomic<std::uint32_t> cmioObjectID_{0};
    plugin::LazyPropertyTable table_;
};

// Never shrinks: objects live until the process ends, so a pointer handed
// out stays valid. Registering under a number already present replaces the
// entry (the earlier object is kept alive all the same).
class ObjectRegistry {
public:
    static ObjectRegistry& shared();

    void put(std::uint32_t id, std::shared_ptr<CameraObject> object);
    CameraObject* find(std::uint32_t id) const;
    template <class T>
    T* findAs(std::uint32_t id) const {
        auto* object = find(id);
        return object && object->kind() == T::objectKind ? static_cast<T*>(object) : nullptr;
    }
    std::size_t count() const;

private:
    mutable Mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<CameraObject>> objects_ SORVEN_GUARDED_BY(mutex_);
    std::vector<std::shared_ptr<CameraObject>> replaced_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven::camera
