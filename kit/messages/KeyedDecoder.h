// Reads a record from a property-list dictionary by field names. Reading is
// strict: a missing required key, a value of the wrong type, an integer
// that does not fit the field's width or sign, or a raw value that names no
// case throws a SorvenMessageError; keys the record does not know are
// ignored. The codec catches the error and hands it back as a value.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kit/media/ByteBuffer.h"
#include "kit/messages/SorvenMessageError.h"
#include "kit/platform/Uuid.h"

namespace sorven {

class KeyedDecoder;

template <class T>
concept KeyedDecodable = requires(const KeyedDecoder& decoder) {
    {T::decode(decoder)};
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

class KeyedDecoder {
public:
    // `dictionary` must be a dictionary node that outlives the decoder.
    explicit KeyedDecoder(const void* dictionary, std::string path = {})
        : dictionary_(dictionary), path_(std::move(path)) {}

    bool contains(std::string_view key) const;
    std::vector<std::string> allKeys() const;

    // bool, unsigned and signed integers of 8 to 64 bits, std::string,
    // ByteBuffer, UuidBytes, system_clock::time_point, a nested record (by
    // its static decode) or a vector of nested records.
    template <class T>
    auto decode(std::string_view key) const {
        if constexpr (std::is_same_v<T, bool>) {
            return decodeBool(key);
        } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
            return static_cast<T>(decodeUnsigned(key, std::numeric_limits<T>::max()));
        } else if constexpr (std::is_integral_v<T>) {
            return static_cast<T>(decodeSigned(key, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
        } else if constexpr (std::is_same_v<T, std::string>) {
            return decodeString(key);
        } else if constexpr (std::is_same_v<T, ByteBuffer>) {
            return decodeData(key);
        } else if constexpr (std::is_same_v<T, UuidBytes>) {
            return decodeUuid(key);
        } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
            return decodeDate(key);
        } else if constexpr (IsVector<T>::value) {
            using Element = typename T::value_type;
            const std::size_t count = arrayCount(key);
            std::vector<decltype(Element::decode(std::declval<const KeyedDecoder&>()))> elements;
            elements.reserve(count);
            for (std::size_t i = 0; i < count; ++i) elements.push_back(Element::decode(arrayElement(key, i)));
            return elements;
        } else {
            static_assert(KeyedDecodable<T>, "no property-list reading for this type");
            return T::decode(nestedContainer(key));
        }
    }

    // Nothing when the key is absent; a present key must hold a valid value.
    template <class T>
    auto decodeIfPresent(std::string_view key) const -> std::optional<decltype(decode<T>(key))> {
        if (!contains(key)) return std::nullopt;
        return decode<T>(key);
    }

    // An enumeration stored as its raw value; `fromRaw` gives nothing for a
    // raw value that names no case.
    template <class E, class Raw, class FromRaw>
    E decodeRawValue(std::string_view key, FromRaw&& fromRaw) const {
        const Raw raw = decode<Raw>(key);
        if (auto value = fromRaw(raw)) return *value;
        throw corrupted(key, "Cannot initialize from invalid raw value " + std::to_string(raw));
    }

    KeyedDecoder nestedContainer(std::string_view key) const;

    SorvenMessageError corrupted(std::string_view key, const std::string& what) const;
    SorvenMessageError mismatch(std::string_view key, const std::string& what) const;

private:
    bool decodeBool(std::string_view key) const;
    std::uint64_t decodeUnsigned(std::string_view key, std::uint64_t max) const;
    std::int64_t decodeSigned(std::string_view key, std::int64_t min, std::int64_t max) const;
    std::string decodeString(std::string_view key) const;
    ByteBuffer decodeData(std::string_view key) const;
    UuidBytes decodeUuid(std::string_view key) const;
    std::chrono::system_clock::time_point decodeDate(std::string_view key) const;
    std::size_t arrayCount(std::string_view key) const;
    KeyedDecoder arrayElement(std::string_view key, std::size_t index) const;

    const void* required(std::string_view key) const;
    std::string pathTo(std::string_view key) const;

    const void* dictionary_;
    std::string path_;
};

}  // namespace sorven
