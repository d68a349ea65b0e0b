#include "kit/media/codecs/HEVCAccessUnits.h"

#include "kit/media/codecs/NalUnits.h"

namespace sorven {

namespace {

int unitType(std::span<const std::uint8_t> unit) { return (unit[0] >> 1) & 0x3F; }

// Types 0-31 are slices (VCL units); a slice with a cut header counts as
// one that does not begin a picture.
bool isSlice(std::span<const std::uint8_t> unit) { return unitType(unit) <= 31; }

// Once a picture's slices have come, these open the next access unit:
// parameter sets, the delimiter, prefix SEI, the reserved prefix types and
// a slice that begins a picture. Suffix SEI and end-of-sequence units stay.
bool startsAccessUnit(std::span<const std::uint8_t> unit) {
    const int type = unitType(unit);
    if ((type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) || (type >= 48 && type <= 55))
        return true;
    return type <= 31 && unit.size() > 2 && (unit[2] & 0x80);
}

}  // namespace

std::vector<ByteBuffer> hevcAccessUnits(std::span<const std::uint8_t> stream) {
    std::vector<ByteBuffer> units;
    std::vector<std::uint8_t> current;
    bool currentHasSlice = false;
    for (const auto unit : annexBNalUnits(stream)) {
        // A unit shorter than its two-byte header is no unit at all.
        if (unit.size() < 2) continue;
        if (currentHasSlice && startsAccessUnit(unit)) {
            units.emplace_back(std::move(current));
            current = {};
            currentHasSlice = false;
        }
        appendAnnexB(current, unit);
        currentHasSlice = currentHasSlice || isSlice(unit);
    }
    if (currentHasSlice) units.emplace_back(std::move(current));
    return units;
}

}  // namespace sorven
