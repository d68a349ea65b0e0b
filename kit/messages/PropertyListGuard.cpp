/*
 * Measures a property list without building its objects, and returns a reason for refusal or
 * nothing. formatOf tells the format from the opening bytes, checkBinary walks the object graph
 * from the top object, and checkXml scans the text tag by tag. The binary walk treats each
 * reference as a fresh visit, so a shared object is counted as often as it is reached, as it would
 * be after expansion. run must validate the trailer before visit starts, because the later bounds
 * checks rely on the sizes and table offset it stores.
 */
#include "kit/messages/PropertyListGuard.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace sorven {

namespace {

std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | p[i];
    return value;
}

class BinaryWalker {
public:
    BinaryWalker(std::span<const std::uint8_t> body, const PropertyListGuard::Limits& limits)
        : b_(body), limits_(limits) {}

    std::optional<std::string> run() {
        constexpr std::size_t trailerSize = 32;
        if (b_.size() < 8 + 1 + trailerSize) return "The binary property list is truncated.";
        if (std::memcmp(b_.data(), "bplist00", 8) != 0) return "The binary property list has an unknown version.";
        const std::uint8_t* trailer = b_.data() + b_.size() - trailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        const std::uint64_t objectCount = readBigEndian(trailer + 8, 8);
        const std::uint64_t top = readBigEndian(trailer + 16, 8);
        tableOffset_ = readBigEndian(trailer + 24, 8);
        const std::uint64_t tableLimit = b_.size() - trailerSize;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
            return "The binary property list has invalid integer sizes.";
        }
        // The order matters: the table offset is known not to exceed the limit before it is
        // subtracted, and dividing the remaining room avoids the overflow that multiplying
        // objectCount by offsetSize_ could cause. With 10 bytes left and 2-byte offsets, 5 objects
        // pass and 6 fail.
        if (objectCount == 0 || top >= objectCount || tableOffset_ < 9 || tableOffset_ > tableLimit ||
            objectCount > (tableLimit - tableOffset_) / offsetSize_) {
            return "The binary property list has an invalid offset table.";
        }
        objectCount_ = objectCount;
        // The count is bounded by the body's size by now, so a tiny body cannot ask for a huge
        // allocation.
        state_.assign(objectCount, 0);
        if (!visit(top, 1)) return error_;
        return std::nullopt;
    }

private:
    bool fail(std::string why) {
        error_ = std::move(why);
        return false;
    }

    // Adds one visit to the running totals and fails once either passes its limit; a total equal
    // to the limit is still accepted. Nothing is subtracted when a container is left, so the
    // totals cover the whole expanded tree.
    bool charge(std::uint64_t objects, std::uint64_t bytes) {
        objects_ += objects;
        bytes_ += bytes;
        if (objects_ > limits_.maxObjects) return fail("The property list has too many objects.");
        if (bytes_ > limits_.maxPayloadBytes) return fail("The property list carries too many bytes.");
        return true;
    }

    // Looks up where an object starts. The result must lie after the magic and before the offset
    // table, so its marker byte can be read without a further check.
    bool objectOffset(std::uint64_t index, std::uint64_t& offset) {
        if (index >= objectCount_) return fail("The binary property list refers to a missing object.");
        offset = readBigEndian(b_.data() + tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= tableOffset_) return fail("The binary property list has an object out of bounds.");
        return true;
    }

    // The length that follows a marker whose low nibble is 0xF.
    bool length(std::uint8_t lowNibble, std::uint64_t& at, std::uint64_t& result) {
        // Lengths up to 14 sit in the marker itself. Otherwise an integer object follows: for the
        // bytes 5F 10 14, the 10 announces a one-byte integer, `result` becomes 20 and `at` moves
        // on two bytes to the first character.
        if (lowNibble != 0xF) {
            result = lowNibble;
            return true;
        }
        if (at >= tableOffset_) return fail("The binary property list is truncated.");
        const std::uint8_t marker = b_[at];
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) return fail("The binary property list has a bad length.");
        const std::size_t width = std::size_t{1} << (marker & 0xF);
        if (at + 1 + width > tableOffset_) return fail("The binary property list is truncated.");
        result = readBigEndian(b_.data() + at + 1, width);
        at += 1 + width;
        return true;
    }

    // Compares by subtraction because at + size could wrap around for a size near 2^64. A size of
    // zero fits even when `at` equals the table offset.
    bool fits(std::uint64_t at, std::uint64_t size) {
        if (size > tableOffset_ || at > tableOffset_ - size) return fail("The binary property list is truncated.");
        return true;
    }

    // A false result has two meanings: error_ is set when the object cannot be located, and left
    // empty when it is merely of another type. visit uses that to choose the message.
    bool isString(std::uint64_t index) {
        std::uint64_t offset = 0;
        if (!objectOffset(index, offset)) return false;
        const std::uint8_t high = b_[offset] >> 4;
        return high == 0x5 || high == 0x6;
    }

    // Checks one object and, for a container, its children by recursion. The top object has depth
    // 1, and scalars take up a level too. `index` must already be below objectCount_, since state_
    // is read before objectOffset checks it.
    bool visit(std::uint64_t index, std::size_t depth) {
        if (depth > limits_.maxDepth) return fail("The property list is nested too deeply.");
        if (state_[index] == 1) return fail("The binary property list refers to itself.");
        std::uint64_t offset = 0;
        if (!objectOffset(index, offset)) return false;
        const std::uint8_t marker = b_[offset];
        const std::uint8_t high = marker >> 4;
        const std::uint8_t low = marker & 0xF;
        std::uint64_t at = offset + 1;
        switch (high) {
            case 0x0:
                if (low != 0x8 && low != 0x9) return fail("The binary property list has an unsupported object.");
                return charge(1, 0);
            case 0x1:
                if (low > 4) return fail("The binary property list has an invalid integer.");
                return fits(at, std::uint64_t{1} << low) && charge(1, 0);
            case 0x2:
                if (low != 2 && low != 3) return fail("The binary property list has an invalid real number.");
                return fits(at, std::uint64_t{1} << low) && charge(1, 0);
            case 0x3:
                if (low != 3) return fail("The binary property list has an invalid date.");
                return fits(at, 8) && charge(1, 0);
            case 0x4: {
                std::uint64_t size = 0;
                return length(low, at, size) && fits(at, size) && charge(1, size);
            }
            case 0x5: {
                std::uint64_t size = 0;
                if (!length(low, at, size) || !fits(at, size)) return false;
                // The parser keeps strings as C strings and aborts on one
                // whose length disagrees with its first NUL.
                if (std::memchr(b_.data() + at, 0, size) != nullptr) return fail("A string contains a NUL character.");
                return charge(1, size);
            }
            case 0x6: {
                std::uint64_t units = 0;
                if (!length(low, at, units)) return false;
                // Checked before doubling: 2^63 units times 2 would wrap to 0 and pass fits.
                if (units > tableOffset_ / 2) return fail("The binary property list is truncated.");
                if (!fits(at, units * 2)) return false;
                for (std::uint64_t i = 0; i < units; ++i) {
                    if (b_[at + 2 * i] == 0 && b_[at + 2 * i + 1] == 0)
                        return fail("A string contains a NUL character.");
                }
                // Converted to UTF-8, a UTF-16 unit takes at most three bytes.
                return charge(1, units * 3);
            }
            case 0x8: return fits(at, std::uint64_t{low} + 1) && charge(1, 0);
            case 0xA:
            case 0xD: {
                std::uint64_t count = 0;
                if (!length(low, at, count)) return false;
                const std::uint64_t refs = high == 0xD ? 2 : 1;
                // Dividing first keeps count * refs * refSize_ from overflowing. A dictionary
                // needs two references per entry, so 3 entries with 2-byte references occupy 12
                // bytes.
                if (count > tableOffset_ / refSize_ / refs) return fail("The binary property list is truncated.");
                if (!fits(at, count * refs * refSize_) || !charge(1, 0)) return false;
                // Marks the object as open so that a descendant pointing back to it is caught. The
                // mark is cleared after the children, because the same object may appear again
                // under another parent, where it is walked and charged anew.
                state_[index] = 1;
                for (std::uint64_t i = 0; i < count * refs; ++i) {
                    const std::uint64_t child = readBigEndian(b_.data() + at + i * refSize_, refSize_);
                    if (child >= objectCount_) return fail("The binary property list refers to a missing object.");
                    // A dictionary stores its key references first and its value references after
                    // them, so the first `count` children must be strings.
                    if (high == 0xD && i < count && !isString(child)) {
                        return error_.empty() ? fail("The binary property list has a key that is not a string.")
                                              : false;
                    }
                    if (!visit(child, depth + 1)) return false;
                }
                state_[index] = 0;
                return true;
            }
            default: return fail("The binary property list has an unsupported object.");
        }
    }

    std::span<const std::uint8_t> b_;
    const PropertyListGuard::Limits& limits_;
    std::uint64_t offsetSize_ = 0;
    std::uint64_t refSize_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::uint64_t objectCount_ = 0;
    std::vector<std::uint8_t> state_;  // 1 while an object's children are being walked
    std::uint64_t objects_ = 0;
    std::uint64_t bytes_ = 0;
    std::string error_;
};

}  // namespace

// Judges by the opening bytes alone. Any version after the binary magic counts as binary here, and
// run refuses those other than 00. An empty or blank body is unknown.
PropertyListGuard::Format PropertyListGuard::formatOf(std::span<const std::uint8_t> body) {
    if (body.size() >= 6 && std::memcmp(body.data(), "bplist", 6) == 0) return Format::binary;
    std::size_t i = 0;
    if (body.size() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF) i = 3;
    while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\r' || body[i] == '\n')) ++i;
    if (i < body.size() && body[i] == '<') return Format::xml;
    return Format::unknown;
}

std::optional<std::string> PropertyListGuard::checkBinary(std::span<const std::uint8_t> body, const Limits& limits) {
    return BinaryWalker(body, limits).run();
}

std::optional<std::string> PropertyListGuard::checkXml(std::span<const std::uint8_t> body, const Limits& limits) {
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    if (text.find('\0') != std::string_view::npos) return "The XML property list contains a NUL byte.";
    std::size_t depth = 0;
    std::size_t elements = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<?")) {
            const auto end = text.find("?>", at + 2);
            if (end == std::string_view::npos) return "The XML property list is truncated.";
            at = end + 2;
            continue;
        }
        if (rest.starts_with("<!DOCTYPE")) {
            const auto end = text.find('>', at);
            if (end == std::string_view::npos) return "The XML property list is truncated.";
            // An internal subset opens with a square bracket before its first declaration, so the
            // bracket shows up ahead of the first closing angle bracket even when that one ends a
            // declaration inside the subset.
            if (text.substr(at, end - at).find('[') != std::string_view::npos) {
                return "The XML property list declares its own document type.";
            }
            at = end + 1;
            continue;
        }
        if (rest.starts_with("<!")) return "The XML property list contains comments or CDATA.";
        const auto end = text.find('>', at);
        if (end == std::string_view::npos) return "The XML property list is truncated.";
        const std::string_view tag = text.substr(at + 1, end - at - 1);
        at = end + 1;
        if (tag.starts_with('/')) {
            if (tag == "/array" || tag == "/dict") {
                if (depth == 0) return "The XML property list closes a container it never opened.";
                --depth;
            }
            continue;
        }
        if (++elements > limits.maxObjects) return "The property list has too many objects.";
        // Cuts the tag at the first blank or slash and lowers its letters, so that a dict with
        // attributes or a DICT is recognised as a container and refused below, instead of passing
        // as an ordinary element that adds no depth.
        std::string name(tag.substr(0, std::min(tag.find_first_of(" \t\r\n/"), tag.size())));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
        if (name != "array" && name != "dict") continue;
        // Only the plain forms are accepted, so nothing can hide an opening.
        if (tag == "array/" || tag == "dict/" || tag == "array /" || tag == "dict /") continue;
        if (tag != "array" && tag != "dict") return "The XML property list has an unusual container tag.";
        // Containers alone add depth here, so a scalar inside 32 nested arrays passes a limit of
        // 32, whereas the binary walk counts it as level 33.
        if (++depth > limits.maxDepth) return "The property list is nested too deeply.";
    }
    return std::nullopt;
}

}  // namespace sorven
