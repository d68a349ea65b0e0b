/*
 * Reads typed values out of a libplist dictionary and throws an error naming the full path of the
 * key when a value cannot be used. A typed read first finds the node through required, then checks
 * its kind through typed, and only then extracts the value and tests its range or form. Nested
 * dictionaries and array elements get a decoder of their own over the child node, with the path
 * extended. Decoders only borrow nodes, so the whole tree must stay alive while they are in use.
 */
#include "kit/messages/KeyedDecoder.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "kit/messages/PropertyListNodes.h"

namespace sorven {

namespace {

// The library takes non-const handles even for reading, so the const that the decoder keeps is
// dropped here.
plist_t node(const void* p) { return const_cast<void*>(p); }

const char* typeName(plist_type type) {
    switch (type) {
        case PLIST_BOOLEAN: return "a boolean";
        case PLIST_UINT: return "an integer";
        case PLIST_REAL: return "a real number";
        case PLIST_STRING: return "a string";
        case PLIST_ARRAY: return "an array";
        case PLIST_DICT: return "a dictionary";
        case PLIST_DATE: return "a date";
        case PLIST_DATA: return "data";
        case PLIST_KEY: return "a key";
        case PLIST_UID: return "a UID";
        default: return "nothing";
    }
}

// For memory the library allocates, which must go back through free rather than delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

// With the path "captureDevices[2]" and the key "type" this gives "captureDevices[2].type"; at the
// top level it is the key alone.
std::string KeyedDecoder::pathTo(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

// Builds the error without throwing it, so callers write the throw themselves.
SorvenMessageError KeyedDecoder::corrupted(std::string_view key, const std::string& what) const {
    return {SorvenMessageError::Code::dataCorrupted, what + " (at \"" + pathTo(key) + "\")"};
}

SorvenMessageError KeyedDecoder::mismatch(std::string_view key, const std::string& what) const {
    return {SorvenMessageError::Code::typeMismatch, what + " (at \"" + pathTo(key) + "\")"};
}

// Looks at presence only, not type. That is why decodeIfPresent reports a wrongly typed value as
// an error instead of treating it as absent.
bool KeyedDecoder::contains(std::string_view key) const {
    return plist_dict_get_item(node(dictionary_), std::string(key).c_str()) != nullptr;
}

std::vector<std::string> KeyedDecoder::allKeys() const {
    std::vector<std::string> keys;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node(dictionary_), &iter);
    if (!iter) return keys;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node(dictionary_), iter, &key, &value);
        // A null key marks the end of the dictionary. Each key is a copy to be freed here, while
        // the value still belongs to the tree.
        if (!key) break;
        keys.emplace_back(key);
        std::free(key);
    }
    std::free(iter);
    return keys;
}

const void* KeyedDecoder::required(std::string_view key) const {
    plist_t value = plist_dict_get_item(node(dictionary_), std::string(key).c_str());
    if (!value) {
        throw SorvenMessageError(SorvenMessageError::Code::keyNotFound,
                                 "No value associated with key \"" + pathTo(key) + "\".");
    }
    return value;
}

namespace {

// Takes the node separately from the key, so array elements, which have no key of their own, can
// be checked under a made-up name such as "items[0]".
plist_t typed(const KeyedDecoder& decoder, const void* value, std::string_view key, plist_type expected,
              const char* expectedName) {
    const auto actual = plist_get_node_type(node(value));
    if (actual != expected) {
        throw decoder.mismatch(
            key, std::string("Expected to decode ") + expectedName + " but found " + typeName(actual) + " instead.");
    }
    return node(value);
}

}  // namespace

bool KeyedDecoder::decodeBool(std::string_view key) const {
    uint8_t value = 0;
    plist_get_bool_val(typed(*this, required(key), key, PLIST_BOOLEAN, "a boolean"), &value);
    return value != 0;
}

std::uint64_t KeyedDecoder::decodeUnsigned(std::string_view key, std::uint64_t max) const {
    plist_t value = typed(*this, required(key), key, PLIST_UINT, "an integer");
    std::uint64_t raw = 0;
    plist_get_uint_val(value, &raw);
    // A negative integer arrives as its 64-bit pattern: -1 reads as 18446744073709551615, the same
    // bits as the largest unsigned value. Only the node can tell them apart. This must come before
    // the test against max, which lets every value through for a 64-bit field.
    if (raw > static_cast<std::uint64_t>(INT64_MAX) && plistnodes::integerIsNegative(value)) {
        throw corrupted(key, "Number " + std::to_string(static_cast<std::int64_t>(raw)) +
                                 " is negative and does not fit an unsigned field.");
    }
    if (raw > max) {
        // The width comes from max: for 255 bit_width gives 8, so 300 is reported as not fitting
        // in 8 unsigned bits.
        throw corrupted(key, "Number " + std::to_string(raw) + " does not fit in " +
                                 std::to_string(std::bit_width(max)) + " unsigned bits.");
    }
    return raw;
}

std::int64_t KeyedDecoder::decodeSigned(std::string_view key, std::int64_t min, std::int64_t max) const {
    plist_t value = typed(*this, required(key), key, PLIST_UINT, "an integer");
    std::uint64_t raw = 0;
    plist_get_uint_val(value, &raw);
    // An unsigned 9223372036854775808 would turn into the lowest negative number in the cast
    // below, so it is refused first. A true negative passes and gets its sign back from the cast.
    if (raw > static_cast<std::uint64_t>(INT64_MAX) && !plistnodes::integerIsNegative(value)) {
        throw corrupted(key, "Number " + std::to_string(raw) + " does not fit a signed field.");
    }
    const auto signedValue = static_cast<std::int64_t>(raw);
    if (signedValue < min || signedValue > max) {
        throw corrupted(key, "Number " + std::to_string(signedValue) + " does not fit the field.");
    }
    return signedValue;
}

std::string KeyedDecoder::decodeString(std::string_view key) const {
    char* raw = nullptr;
    plist_get_string_val(typed(*this, required(key), key, PLIST_STRING, "a string"), &raw);
    // Takes ownership before the copy is made, so the library's string is freed even if building
    // the std::string throws.
    std::unique_ptr<char, FreeDeleter> owned(raw);
    std::string text = raw ? std::string(raw) : std::string();
    if (!plistnodes::isValidUtf8(text)) throw corrupted(key, "The string is not valid UTF-8.");
    return text;
}

ByteBuffer KeyedDecoder::decodeData(std::string_view key) const {
    plist_t node = typed(*this, required(key), key, PLIST_DATA, "data");
    // The library would copy an empty value from a null pointer; there is
    // nothing to copy, so it is not asked to.
    std::uint64_t length = 0;
    plist_get_data_ptr(node, &length);
    if (length == 0) return ByteBuffer();
    char* raw = nullptr;
    plist_get_data_val(node, &raw, &length);
    // The buffer is handed the library's copy together with its owner, so the bytes are not copied
    // again here.
    std::shared_ptr<void> owner(raw, FreeDeleter{});
    return ByteBuffer::wrap(reinterpret_cast<const std::uint8_t*>(raw), length, std::move(owner));
}

UuidBytes KeyedDecoder::decodeUuid(std::string_view key) const {
    const auto text = decodeString(key);
    if (auto uuid = parseUuid(text)) return *uuid;
    throw corrupted(key, "Attempted to decode a UUID from the invalid UUID string \"" + text + "\".");
}

std::chrono::system_clock::time_point KeyedDecoder::decodeDate(std::string_view key) const {
    using namespace std::chrono;
    const auto seconds = plistnodes::dateSeconds(typed(*this, required(key), key, PLIST_DATE, "a date"));
    // Keep within what a nanosecond system clock can hold (about 1678 to 2262).
    constexpr double limit = 8.0e9;
    // The finite test is needed for NaN, which would pass the limit test because comparisons with
    // it are false.
    if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) > limit) {
        throw corrupted(key, "The date is out of range.");
    }
    // Rounds to whole microseconds, so 0.1234567 seconds becomes 123457. The limit keeps the
    // product near 8e15, well inside 64 bits. The reference date's offset is then added to count
    // from the Unix epoch.
    const auto micros = static_cast<std::int64_t>(std::llround(*seconds * 1e6));
    return system_clock::time_point(duration_cast<system_clock::duration>(
        microseconds(micros) +
        duration_cast<microseconds>(std::chrono::seconds(plistnodes::referenceDateUnixSeconds))));
}

std::size_t KeyedDecoder::arrayCount(std::string_view key) const {
    return plist_array_get_size(typed(*this, required(key), key, PLIST_ARRAY, "an array"));
}

KeyedDecoder KeyedDecoder::arrayElement(std::string_view key, std::size_t index) const {
    plist_t array = typed(*this, required(key), key, PLIST_ARRAY, "an array");
    plist_t element = plist_array_get_item(array, static_cast<std::uint32_t>(index));
    const std::string elementKey = std::string(key) + "[" + std::to_string(index) + "]";
    // An index past the end gives a null node and ends here, before typed would look at it.
    if (!element) throw corrupted(elementKey, "The array element is missing.");
    typed(*this, element, elementKey, PLIST_DICT, "a dictionary");
    return KeyedDecoder(element, pathTo(elementKey));
}

KeyedDecoder KeyedDecoder::nestedContainer(std::string_view key) const {
    return KeyedDecoder(typed(*this, required(key), key, PLIST_DICT, "a dictionary"), pathTo(key));
}

}  // namespace sorven
