/*
 * Cuts a byte stream into NAL units, groups them by picture and joins each group behind uniform
 * start codes. The units are views into the caller's bytes until `join` copies them, so the stream
 * must outlive the grouping.
 */
#include "AnnexB.h"

namespace sorven::tools {

namespace {

constexpr std::uint8_t startCode[] = {0, 0, 0, 1};

bool isPictureData(int type) { return type >= 0 && type <= 31; }

// Units that may only come before the first slice of a picture.
bool beginsAccessUnitPrefix(int type) {
    // Parameter sets, delimiter, prefix SEI, and reserved or unspecified types. Suffix SEI (40) is
    // absent because it follows the slices of its own picture.
    return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
}

// The HEVC NAL header takes two bytes; the top bit of the third marks a picture's first slice.
bool firstSliceOfPicture(std::span<const std::uint8_t> nal) { return nal.size() > 2 && (nal[2] & 0x80) != 0; }

ByteBuffer join(const std::vector<std::span<const std::uint8_t>>& units) {
    std::size_t size = 0;
    for (auto unit : units) size += sizeof startCode + unit.size();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size);
    for (auto unit : units) {
        bytes.insert(bytes.end(), std::begin(startCode), std::end(startCode));
        bytes.insert(bytes.end(), unit.begin(), unit.end());
    }
    return ByteBuffer(std::move(bytes));
}

}  // namespace

std::vector<std::span<const std::uint8_t>> nalUnits(std::span<const std::uint8_t> stream) {
    std::vector<std::span<const std::uint8_t>> units;
    const std::size_t n = stream.size();
    std::size_t begin = n;  // where the current unit's payload starts
    std::size_t i = 0;
    auto close = [&](std::size_t end) {
        // Zero bytes before a start code belong to the next start code.
        while (end > begin && stream[end - 1] == 0) --end;
        if (end > begin) units.push_back(stream.subspan(begin, end - begin));
    };
    // Only the three-byte pattern is searched for. In 00 00 00 01 40 00 00 00 01 42 it matches at
    // 1 and 6, and `close` trims the zero at 5, leaving the unit 40. Bytes before the first start
    // code are dropped.
    while (i + 2 < n) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            if (begin < n) close(i);
            i += 3;
            begin = i;
        } else {
            ++i;
        }
    }
    if (begin < n) close(n);
    return units;
}

std::vector<ByteBuffer> accessUnits(std::span<const std::uint8_t> stream) {
    std::vector<ByteBuffer> out;
    std::vector<std::span<const std::uint8_t>> current;
    // Until a slice arrives, parameter sets and SEI pile up in `current` and so travel with the
    // picture they precede.
    bool hasPicture = false;
    for (auto nal : nalUnits(stream)) {
        int type = nalUnitType(nal);
        bool startsNew =
            hasPicture && (beginsAccessUnitPrefix(type) || (isPictureData(type) && firstSliceOfPicture(nal)));
        if (startsNew) {
            out.push_back(join(current));
            current.clear();
            hasPicture = false;
        }
        current.push_back(nal);
        if (isPictureData(type)) hasPicture = true;
    }
    // Trailing units without a picture are discarded.
    if (hasPicture) out.push_back(join(current));
    return out;
}

}  // namespace sorven::tools
