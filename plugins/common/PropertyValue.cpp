/*
 * Holds a property value as raw bytes, a UTF-8 string or a counted reference, and writes it into a
 * host's buffer. Numbers, records and arrays are copied byte for byte, while texts and references
 * reach the host as a single pointer. The write itself checks no bounds, so the caller first
 * compares size() with the room it has.
 */
#include "plugins/common/PropertyValue.h"

#include <cstring>
#include <limits>
#include <type_traits>

namespace sorven::plugin {

template <class T>
PropertyValue PropertyValue::ofBytes(const T* values, std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    // An array's byte count must fit the 32-bit size the host is told; no
    // table comes near it, and a longer one is cut rather than misreported.
    constexpr std::size_t maxCount = std::numeric_limits<std::uint32_t>::max() / sizeof(T);
    // For 4-byte elements the limit is 1,073,741,823, which makes 4,294,967,292 bytes.
    if (count > maxCount) count = maxCount;
    Bytes bytes;
    bytes.bytes.resize(count * sizeof(T));
    if (count) std::memcpy(bytes.bytes.data(), values, count * sizeof(T));
    return PropertyValue(Storage(std::move(bytes)));
}

PropertyValue PropertyValue::text(std::string utf8) { return PropertyValue(Storage(std::move(utf8))); }
PropertyValue PropertyValue::uint32(std::uint32_t value) { return ofBytes(&value, 1); }
PropertyValue PropertyValue::int32(std::int32_t value) { return ofBytes(&value, 1); }
PropertyValue PropertyValue::float32(float value) { return ofBytes(&value, 1); }
PropertyValue PropertyValue::float64(double value) { return ofBytes(&value, 1); }
PropertyValue PropertyValue::valueRange(AudioValueRange value) { return ofBytes(&value, 1); }
PropertyValue PropertyValue::basicDescription(const AudioStreamBasicDescription& value) { return ofBytes(&value, 1); }
PropertyValue PropertyValue::rangedDescription(const AudioStreamRangedDescription& value) { return ofBytes(&value, 1); }

// Assembled by hand because AudioChannelLayout always declares one description: an empty list
// gives just the 12-byte header, two descriptions give 12 + 40 = 52 bytes.
PropertyValue PropertyValue::channelLayout(std::uint32_t tag, std::uint32_t bitmap,
                                           std::vector<AudioChannelDescription> descriptions) {
    const std::uint32_t header[3] = {tag, bitmap, static_cast<std::uint32_t>(descriptions.size())};
    Bytes bytes;
    bytes.bytes.resize(sizeof header + descriptions.size() * sizeof(AudioChannelDescription));
    std::memcpy(bytes.bytes.data(), header, sizeof header);
    if (!descriptions.empty())
        std::memcpy(bytes.bytes.data() + sizeof header, descriptions.data(),
                    descriptions.size() * sizeof(AudioChannelDescription));
    return PropertyValue(Storage(std::move(bytes)));
}

PropertyValue PropertyValue::uint32Array(std::vector<std::uint32_t> values) {
    return ofBytes(values.data(), values.size());
}
PropertyValue PropertyValue::valueRangeArray(std::vector<AudioValueRange> values) {
    return ofBytes(values.data(), values.size());
}

PropertyValue PropertyValue::url(RefPtr url) { return PropertyValue(Storage(Reference{std::move(url)})); }
PropertyValue PropertyValue::reference(RefPtr ref) { return PropertyValue(Storage(Reference{std::move(ref)})); }
PropertyValue PropertyValue::wrapper(CFTypeRefWrapper wrapper) {
    return PropertyValue(Storage(Reference{RefPtr::retain(wrapper.ref)}));
}

// A text counts as one pointer whatever its length, so asking for the size creates no text object.
std::uint32_t PropertyValue::size() const {
    if (const auto* bytes = std::get_if<Bytes>(&value_)) return static_cast<std::uint32_t>(bytes->bytes.size());
    return sizeof(void*);
}

void PropertyValue::write(void* to) const {
    if (const auto* bytes = std::get_if<Bytes>(&value_)) {
        if (!bytes->bytes.empty()) std::memcpy(to, bytes->bytes.data(), bytes->bytes.size());
        return;
    }
    // Each write gives the host a reference of its own to release: a text made for this call, or
    // one more retain on the stored object. Without that retain, the host's release would use up
    // the reference this value still holds. A null reference is written as a null pointer.
    SorvenRef* handed = nullptr;
    if (const auto* utf8 = std::get_if<std::string>(&value_))
        handed = asRef(makeText(*utf8));
    else
        handed = SorvenRetain(std::get<Reference>(value_).ref.get());
    // Copied bytewise because the host's buffer need not be aligned for a pointer.
    std::memcpy(to, &handed, sizeof handed);
}

}  // namespace sorven::plugin
