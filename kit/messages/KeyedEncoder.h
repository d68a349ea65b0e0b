// Writes a record into a property-list dictionary by field names: the
// structured encoding every message record adopts. Absent optionals leave
// their key out; nested records become nested dictionaries.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/media/ByteBuffer.h"
#include "kit/platform/Uuid.h"

namespace sorven {

class KeyedEncoder;

template <class T>
concept KeyedEncodable = requires(const T& value, KeyedEncoder& encoder) {
    value.encode(encoder);
};

class KeyedEncoder {
public:
    // `dictionary` is the writer's own node; the encoder does not own it.
    explicit KeyedEncoder(void* dictionary) : dictionary_(dictionary) {}

    void encode(std::string_view key, bool value);
    void encode(std::string_view key, std::uint8_t value);
    void encode(std::string_view key, std::uint32_t value);
    void encode(std::string_view key, std::uint64_t value);
    // Signed values below zero cannot be written by this writer and fail
    // with `invalidValue`.
    void encode(std::string_view key, std::int64_t value);
    void encode(std::string_view key, std::string_view value);
    void encode(std::string_view key, const std::string& value) { encode(key, std::string_view(value)); }
    void encode(std::string_view key, const char* value) { encode(key, std::string_view(value)); }
    void encode(std::string_view key, const ByteBuffer& value);
    // Written as the canonical upper-case text.
    void encode(std::string_view key, const UuidBytes& value);
    void encode(std::string_view key, std::chrono::system_clock::time_point value);

    template <KeyedEncodable T>
    void encode(std::string_view key, const T& record) {
        auto nested = nestedContainer(key);
        record.encode(nested);
    }

    template <KeyedEncodable T>
    void encode(std::string_view key, const std::vector<T>& records) {
        auto array = nestedArray(key);
        for (const auto& record : records) {
            auto element = array.appendContainer();
            record.encode(element);
        }
    }

    template <class T>
    void encodeIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value) encode(key, *value);
    }

    class ArrayEncoder {
    public:
        explicit ArrayEncoder(void* array) : array_(array) {}
        KeyedEncoder appendContainer();

    private:
        void* array_;
    };

    // An empty dictionary under `key`, to be filled through the result.
    KeyedEncoder nestedContainer(std::string_view key);
    ArrayEncoder nestedArray(std::string_view key);

private:
    void set(std::string_view key, void* node);
    void* dictionary_;
};

}  // namespace sorven
