/*
 * Writes typed values as libplist nodes into a dictionary owned by the caller. Scalar writers
 * build a node and pass it to set, which attaches it or throws invalidValue if none was made.
 * Nested containers are attached to their parent while still empty and then filled through a
 * returned encoder, which is a plain handle, valid only as long as the parent's tree.
 */
#include "kit/messages/KeyedEncoder.h"

#include <cmath>
#include <string>

#include "kit/messages/PropertyListNodes.h"
#include "kit/messages/SorvenMessageError.h"

namespace sorven {

namespace {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
[[noreturn]] void invalid(std::string_view key, const std::string& why) {
    throw SorvenMessageError(SorvenMessageError::Code::invalidValue,
                             "Cannot write \"" + std::string(key) + "\": " + why);
}

}  // namespace

// The dictionary takes ownership of the node, so callers must not free it. Writing a key again
// replaces its earlier value.
void KeyedEncoder::set(std::string_view key, void* node) {
    if (!node) invalid(key, "the property-list writer refused the value");
    plist_dict_set_item(dictionary_, std::string(key).c_str(), node);
}

void KeyedEncoder::encode(std::string_view key, bool value) { set(key, plist_new_bool(value ? 1 : 0)); }
void KeyedEncoder::encode(std::string_view key, std::uint8_t value) { set(key, plist_new_uint(value)); }
void KeyedEncoder::encode(std::string_view key, std::uint32_t value) { set(key, plist_new_uint(value)); }
void KeyedEncoder::encode(std::string_view key, std::uint64_t value) { set(key, plistnodes::makeUnsigned(value)); }

// Negative values need a node built by other means; if that yields null, set turns it into
// invalidValue.
void KeyedEncoder::encode(std::string_view key, std::int64_t value) {
    if (value >= 0) {
        set(key, plist_new_uint(static_cast<std::uint64_t>(value)));
    } else {
        set(key, plistnodes::makeNegativeInteger(value));
    }
}

void KeyedEncoder::encode(std::string_view key, std::string_view value) {
    // The writer takes C strings and would silently cut the text at a NUL.
    if (value.find('\0') != std::string_view::npos) invalid(key, "the text contains a NUL character");
    // The decoder refuses invalid UTF-8 too, so such text fails at the sender.
    if (!plistnodes::isValidUtf8(value)) invalid(key, "the text is not UTF-8");
    set(key, plist_new_string(std::string(value).c_str()));
}

void KeyedEncoder::encode(std::string_view key, const ByteBuffer& value) {
    // An empty buffer may have no storage at all; the library copies from
    // the pointer it is given whatever the length, so it gets a real one.
    static const char nothing = 0;
    const char* bytes = value.empty() ? &nothing : reinterpret_cast<const char*>(value.data());
    set(key, plist_new_data(bytes, value.size()));
}

void KeyedEncoder::encode(std::string_view key, const UuidBytes& value) { encode(key, uuidToString(value)); }

void KeyedEncoder::encode(std::string_view key, std::chrono::system_clock::time_point value) {
    using namespace std::chrono;
    // Works in whole microseconds from the reference date, dropping anything finer. A time 1.5
    // seconds after it gives 1500000, written as 1.5.
    const auto sinceReference = duration_cast<microseconds>(value.time_since_epoch()) -
                                duration_cast<microseconds>(seconds(plistnodes::referenceDateUnixSeconds));
    set(key, plistnodes::makeDate(static_cast<double>(sinceReference.count()) / 1e6));
}

KeyedEncoder KeyedEncoder::nestedContainer(std::string_view key) {
    // Attaching the dictionary before it is filled means the parent already owns it if writing a
    // nested field throws.
    plist_t dictionary = plist_new_dict();
    set(key, dictionary);
    return KeyedEncoder(dictionary);
}

KeyedEncoder::ArrayEncoder KeyedEncoder::nestedArray(std::string_view key) {
    plist_t array = plist_new_array();
    set(key, array);
    return ArrayEncoder(array);
}

// Elements keep the order of these calls. The array owns the new dictionary, and the result only
// points to it.
KeyedEncoder KeyedEncoder::ArrayEncoder::appendContainer() {
    plist_t dictionary = plist_new_dict();
    plist_array_append_item(array_, dictionary);
    return KeyedEncoder(dictionary);
}

}  // namespace sorven
