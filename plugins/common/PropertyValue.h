// A value a plug-in property yields: it knows its byte size and how to put
// itself into a host's buffer. Made fresh by a getter on every request, on the
// calling host thread; never used on a real-time thread (texts allocate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "plugins/common/PluginTypes.h"
#include "plugins/common/Ref.h"

namespace sorven::plugin {

// Hands out a reference of any kind as a value (a format description, an
// array, a clock): the host receives it retained once.
struct CFTypeRefWrapper {
    SorvenRef* ref = nullptr;
};

class PropertyValue {
public:
    // Text: the host receives a new text object it owns and releases.
    static PropertyValue text(std::string utf8);
    static PropertyValue uint32(std::uint32_t value);
    static PropertyValue int32(std::int32_t value);
    static PropertyValue float32(float value);
    static PropertyValue float64(double value);
    static PropertyValue valueRange(AudioValueRange value);
    static PropertyValue basicDescription(const AudioStreamBasicDescription& value);
    static PropertyValue rangedDescription(const AudioStreamRangedDescription& value);
    // A layout header followed by one 20-byte description per element.
    static PropertyValue channelLayout(std::uint32_t tag, std::uint32_t bitmap,
                                       std::vector<AudioChannelDescription> descriptions);
    static PropertyValue uint32Array(std::vector<std::uint32_t> values);
    static PropertyValue valueRangeArray(std::vector<AudioValueRange> values);
    // References (URLs, format descriptions, arrays, wrapped objects): the
    // value keeps its own reference; the host receives one more.
    static PropertyValue url(RefPtr url);
    static PropertyValue reference(RefPtr ref);
    static PropertyValue wrapper(CFTypeRefWrapper wrapper);

    // The byte size the host is told, and that `write` fills.
    std::uint32_t size() const;
    // Puts exactly `size()` bytes at `to`, which must have room for them.
    // Texts and references are created or retained here, once per call.
    void write(void* to) const;

private:
    struct Bytes {
        std::vector<std::byte> bytes;
    };
    struct Reference {
        RefPtr ref;
    };
    using Storage = std::variant<std::string, Bytes, Reference>;
    explicit PropertyValue(Storage value) : value_(std::move(value)) {}
    template <class T>
    static PropertyValue ofBytes(const T* values, std::size_t count);

    Storage value_;
};

}  // namespace sorven::plugin
