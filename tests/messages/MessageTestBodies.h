// Builds property-list bodies for the message tests: XML written by hand
// (so a test shows exactly what a peer sent) and the same content converted
// to the binary format by libplist.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/media/ByteBuffer.h"

namespace sorven::test {

inline std::string xmlPlist(std::string_view topLevel) {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">") +
           std::string(topLevel) + "</plist>\n";
}

// An XML body whose top-level dictionary holds `entries`.
inline ByteBuffer xmlDict(std::string_view entries) {
    return ByteBuffer::copy(xmlPlist("<dict>" + std::string(entries) + "</dict>"));
}

// The same property list in the binary format; empty if the XML is not one.
inline ByteBuffer toBinary(const ByteBuffer& xml) {
    plist_t root = nullptr;
    plist_from_xml(reinterpret_cast<const char*>(xml.data()), static_cast<std::uint32_t>(xml.size()), &root);
    if (!root) return {};
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    ByteBuffer body = ByteBuffer::copy(std::span<const std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes), length));
    plist_to_bin_free(bytes);
    return body;
}

// The keys of a body's top-level dictionary, read back with libplist.
inline std::vector<std::string> topLevelKeys(const ByteBuffer& body) {
    std::vector<std::string> keys;
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(body.data()), static_cast<std::uint32_t>(body.size()), &root);
    if (!root) return keys;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, iter, &key, &value);
        if (!key) break;
        keys.emplace_back(key);
        std::free(key);
    }
    std::free(iter);
    plist_free(root);
    return keys;
}

// A hand-made binary property list from raw objects; `objects[i]` is the
// encoded object i (references one byte wide) and object 0 is the top.
inline ByteBuffer binaryPlist(const std::vector<std::vector<std::uint8_t>>& objects, std::uint8_t refSize = 1) {
    std::vector<std::uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), object.begin(), object.end());
    }
    const std::uint64_t table = out.size();
    for (const auto offset : offsets) {
        for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
    }
    std::vector<std::uint8_t> trailer(32, 0);
    trailer[6] = 8;
    trailer[7] = refSize;
    const std::uint64_t values[3] = {objects.size(), 0, table};
    for (int v = 0; v < 3; ++v) {
        for (int i = 0; i < 8; ++i) trailer[8 + 8 * v + i] = static_cast<std::uint8_t>(values[v] >> (56 - 8 * i));
    }
    out.insert(out.end(), trailer.begin(), trailer.end());
    return ByteBuffer(std::move(out));
}

}  // namespace sorven::test
