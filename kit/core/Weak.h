// A list of objects that does not keep them alive. Reading gives the objects
// still alive, in order; the boxes of objects that went away are skipped but
// kept until the list is next assigned or changed in place.
// Not synchronised: the holder serialises access.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "kit/core/WeakObject.h"

namespace sorven {

template <class T>
class Weak {
public:
    Weak() = default;

    std::vector<std::shared_ptr<T>> wrappedValue() const {
        std::vector<std::shared_ptr<T>> alive;
        alive.reserve(storage_.size());
        for (const auto& box : storage_)
            if (auto object = box.value()) alive.push_back(std::move(object));
        return alive;
    }

    void setWrappedValue(const std::vector<std::shared_ptr<T>>& objects) {
        std::vector<WeakObject<T>> boxes;
        boxes.reserve(objects.size());
        for (const auto& object : objects) boxes.emplace_back(object);
        storage_ = std::move(boxes);
    }

    // An in-place change: read, let `change` edit the live objects, write back.
    template <class F>
    void modify(F&& change) {
        auto objects = wrappedValue();
        std::forward<F>(change)(objects);
        setWrappedValue(objects);
    }

    // How many boxes are kept, live or not.
    std::size_t storageCount() const { return storage_.size(); }

private:
    std::vector<WeakObject<T>> storage_;
};

}  // namespace sorven
