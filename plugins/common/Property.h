// One entry of a plug-in object's property table: a getter that yields the
// current `PropertyValue` and, for a settable property, a setter that reads
// one value of its own kind from the start of the host's buffer. Getters and
// setters run on whichever host thread asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>

#include "plugins/common/PropertyValue.h"

namespace sorven::plugin {

// What a getter is told about a request.
struct PropertyQuery {
    std::uint32_t scope = 0;
    std::uint32_t element = 0;
    // The caller's qualifier bytes; empty when it gave none.
    std::span<const std::byte> qualifier;
    // The caller's data buffer, absent while the value is evaluated only for
    // its size. A getter that converts an input reads it from here.
    std::optional<std::span<std::byte>> data;

    // The value of type T at the start of the data buffer; zero when there
    // is no buffer or it is too short to hold one.
    template <class T>
    T input() const {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        if (data && data->size() >= sizeof(T)) std::memcpy(&value, data->data(), sizeof(T));
        return value;
    }
};

class Property {
public:
    // The audio plug-in's getters see the request; the camera plug-in's take
    // no inputs. Both kinds live in the same table type.
    using Getter = std::function<PropertyValue(const PropertyQuery&)>;
    using PlainGetter = std::function<PropertyValue()>;

    // A value captured when the table is built.
    static Property constant(PropertyValue value);
    static Property computed(Getter getter);
    static Property computed(PlainGetter getter);
    // A settable property whose setter takes one T read from the host's buffer.
    template <class T>
    static Property settable(Getter getter, std::function<void(T)> setter) {
        static_assert(std::is_trivially_copyable_v<T>);
        Property property(std::move(getter));
        property.setterInputSize_ = sizeof(T);
        property.setter_ = [setter = std::move(setter)](std::span<const std::byte> data) {
            T value;
            std::memcpy(&value, data.data(), sizeof(T));
            setter(value);
        };
        return property;
    }
    template <class T>
    static Property settable(PlainGetter getter, std::function<void(T)> setter) {
        return settable<T>(plain(std::move(getter)), std::move(setter));
    }

    PropertyValue value(const PropertyQuery& query) const { return getter_(query); }
    bool isSettable() const { return static_cast<bool>(setter_); }
    // Bytes the setter reads; 0 for a read-only property.
    std::size_t setterInputSize() const { return setterInputSize_; }
    // Hands the host's buffer to the setter; the caller has checked that it
    // holds at least `setterInputSize()` bytes.
    void set(std::span<const std::byte> data) const {
        if (setter_) setter_(data);
    }

private:
    explicit Property(Getter getter) : getter_(std::move(getter)) {}
    static Getter plain(PlainGetter getter);

    Getter getter_;
    std::function<void(std::span<const std::byte>)> setter_;
    std::size_t setterInputSize_ = 0;
};

}  // namespace sorven::plugin
