// A box around one weak reference: it does not keep the object alive and
// reads as empty once the object is gone.
#pragma once

#include <memory>

namespace sorven {

template <class T>
class WeakObject {
public:
    WeakObject() = default;
    explicit WeakObject(const std::shared_ptr<T>& object) : value_(object) {}

    std::shared_ptr<T> value() const { return value_.lock(); }
    void setValue(const std::shared_ptr<T>& object) { value_ = object; }

private:
    std::weak_ptr<T> value_;
};

}  // namespace sorven
