/*
 * Converts between raw bytes and NAL units in both framings, and maps a unit's first byte to what
 * a decoder does with it. The two walks return views into the caller's bytes, so those bytes must
 * outlive the result; the two append functions copy into the caller's vector.
 */
#include "kit/media/codecs/NalUnits.h"

#include "kit/media/FormatDescription.h"

namespace sorven {

namespace {

// Position of the next 00 00 01 at or after `from`, or data.size().
std::size_t findStartCode(std::span<const std::uint8_t> data, std::size_t from) {
    for (std::size_t i = from; i + 3 <= data.size(); ++i) {
        // A byte above 1 at i + 2 rules out a match at i, i + 1 and i + 2. In 00 00 05 00 00 01
        // the 05 moves the search from 0 straight to 3, where the code is found.
        if (data[i + 2] > 1) {
            i += 2;  // no start code can end before i + 3
            continue;
        }
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    }
    return data.size();
}

}  // namespace

std::vector<std::span<const std::uint8_t>> annexBNalUnits(std::span<const std::uint8_t> data) {
    std::vector<std::span<const std::uint8_t>> units;
    std::size_t code = findStartCode(data, 0);
    while (code < data.size()) {
        const std::size_t begin = code + 3;
        const std::size_t next = findStartCode(data, begin);
        // In 00 00 01 42 01 00 00 00 01 the second code is found at 6, and the zero at 5 is the
        // first byte of its four-byte form. Trimming moves end from 6 to 5, which leaves the unit
        // 42 01.
        std::size_t end = next;
        while (end > begin && data[end - 1] == 0) --end;
        // Two start codes with nothing but zeros between them give no unit.
        if (end > begin) units.push_back(data.subspan(begin, end - begin));
        code = next;
    }
    return units;
}

std::optional<std::vector<std::span<const std::uint8_t>>> lengthPrefixedNalUnits(std::span<const std::uint8_t> data) {
    std::vector<std::span<const std::uint8_t>> units;
    std::size_t offset = 0;
    while (offset < data.size()) {
        if (data.size() - offset < lengthPrefixSize) return std::nullopt;
        // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of an
        // int. The bytes 00 00 01 02 give 258.
        const std::size_t length = (std::size_t{data[offset]} << 24) | (std::size_t{data[offset + 1]} << 16) |
                                   (std::size_t{data[offset + 2]} << 8) | std::size_t{data[offset + 3]};
        offset += lengthPrefixSize;
        // Comparing with the bytes left, rather than adding length to offset, cannot overflow.
        if (length > data.size() - offset) return std::nullopt;
        // A length of zero yields an empty unit here, so callers must check before reading a
        // header byte.
        units.push_back(data.subspan(offset, length));
        offset += length;
    }
    return units;
}

bool appendLengthPrefixed(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> unit) {
    if (!fitsLengthPrefix(unit.size())) return false;
    const auto n = static_cast<std::uint32_t>(unit.size());
    const std::uint8_t prefix[4] = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                    static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    out.insert(out.end(), prefix, prefix + 4);
    out.insert(out.end(), unit.begin(), unit.end());
    return true;
}

void appendAnnexB(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> unit) {
    out.insert(out.end(), annexBStartCode.begin(), annexBStartCode.end());
    out.insert(out.end(), unit.begin(), unit.end());
}

std::span<const std::uint8_t> withoutLeadingStartCode(std::span<const std::uint8_t> data) {
    std::size_t zeros = 0;
    while (zeros < data.size() && data[zeros] == 0) ++zeros;
    // Any run of two or more zeros counts, so both code lengths match. Data made of zeros alone
    // has no closing one and comes back whole.
    if (zeros >= 2 && zeros < data.size() && data[zeros] == 1) return data.subspan(zeros + 1);
    return data;
}

UnitRole unitRole(std::uint32_t codecType, std::uint8_t header) {
    using Kind = UnitRole::Kind;
    if (codecType == VideoCodecType::h264) {
        switch (header & 0x1F) {
            case 7: return {Kind::parameterSet, 0};
            case 8: return {Kind::parameterSet, 1};
            case 1: return {Kind::picture};
            case 5: return {Kind::independentPicture};
            default: return {};
        }
    }
    if (codecType == VideoCodecType::hevc) {
        // The type sits in bits 1-6; the forbidden bit and the layer's top bit are not looked at.
        switch (header & 0x7E) {
            // Case values are types shifted left by one: 0x40 is 32. The set numbers match the
            // argument order of makeHEVCFormatDescription.
            case 0x40: return {Kind::parameterSet, 0};
            case 0x42: return {Kind::parameterSet, 1};
            case 0x44: return {Kind::parameterSet, 2};
            case 0x02: return {Kind::picture};
            case 0x28: return {Kind::independentPicture};
            default: return {};
        }
    }
    return {};
}

std::size_t parameterSetCount(std::uint32_t codecType) {
    if (codecType == VideoCodecType::h264) return 2;
    if (codecType == VideoCodecType::hevc) return 3;
    return 0;
}

}  // namespace sorven
