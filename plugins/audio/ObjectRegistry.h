// The driver's objects by identifier. Filled by `Driver::initialize`; read
// by every table entry, the real-time I/O entries included, so a look-up is
// one atomic load: no lock, no allocation. An object, once registered, is
// kept until the registry goes (a second initialisation replaces entries
// while other threads may still hold the earlier objects).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "kit/platform/Mutex.h"
#include "plugins/audio/AudioObject.h"

namespace sorven::audio {

class ObjectRegistry {
public:
    // Registers `object` under its identifier, replacing an earlier entry.
    template <class T>
    T& put(std::unique_ptr<T> object) {
        T& result = *object;
        const auto slot = rawValue(object->id());
        {
            MutexLock lock(ownedMutex_);
            owned_.push_back(std::move(object));
        }
        slots_[slot].store(&result, std::memory_order_release);
        return result;
    }

    // The object a host number names, or null (unknown number, not registered).
    AudioObject* find(std::uint32_t raw) const {
        if (raw >= slotCount || !((kNamedSlots >> raw) & 1u)) return nullptr;
        return slots_[raw].load(std::memory_order_acquire);
    }
    AudioObject* find(AudioObjectIdentifier id) const { return find(rawValue(id)); }

    // The object under `id` if it is of the given kind; real-time safe.
    template <class T>
    T* findAs(AudioObjectIdentifier id, AudioObject::Kind kind) const {
        auto* object = find(id);
        return object && object->kind() == kind ? static_cast<T*>(object) : nullptr;
    }

    std::size_t registeredCount() const {
        std::size_t count = 0;
        for (auto id : allAudioObjectIdentifiers)
            if (find(id)) ++count;
        return count;
    }

private:
    static constexpr std::size_t slotCount = 11;  // identifiers run from 1 to 10
    // One bit per identifier that names an object: a look-up on the I/O path
    // is a shift and a load.
    static constexpr std::uint32_t kNamedSlots = [] {
        std::uint32_t bits = 0;
        for (auto id : allAudioObjectIdentifiers) bits |= 1u << rawValue(id);
        return bits;
    }();
    std::array<std::atomic<AudioObject*>, slotCount> slots_{};
    Mutex ownedMutex_;
    std::vector<std::unique_ptr<AudioObject>> owned_ SORVEN_GUARDED_BY(ownedMutex_);
};

}  // namespace sorven::audio
