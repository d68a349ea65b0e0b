// Checks an untrusted property-list body before the library parses it. The
// parser follows binary object references without limit (a body of a few
// kilobytes can expand to gigabytes by referring to one object many times)
// and recurses once per nesting level, so both formats are measured first:
// nesting depth, the number of objects after expansion and the bytes they
// carry. Passing the check guarantees the parse stays within those bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sorven {

struct PropertyListGuard {
    struct Limits {
        std::size_t maxDepth = 32;
        std::size_t maxObjects = std::size_t{1} << 18;
        std::size_t maxPayloadBytes = std::size_t{64} << 20;
    };

    enum class Format { binary, xml, unknown };
    static Format formatOf(std::span<const std::uint8_t> body);

    // Nothing when the body is within the limits; otherwise why not.
    static std::optional<std::string> checkBinary(std::span<const std::uint8_t> body, const Limits& limits);
    // Accepts the forms property-list writers produce; comments, CDATA and
    // document-type subsets are refused rather than interpreted.
    static std::optional<std::string> checkXml(std::span<const std::uint8_t> body, const Limits& limits);
};

}  // namespace sorven
