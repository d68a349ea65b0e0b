// The grouping of an Annex-B HEVC stream into access units, on any bytes.
// Whatever the input, the groups must hold the stream's units unchanged and
// in order, each group behind four-byte start codes with at least one slice
// and no unit after its first slice that would open a new group; what is
// left off at the end holds no slice.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "FuzzCheck.h"
#include "kit/media/codecs/HEVCAccessUnits.h"
#include "kit/media/codecs/NalUnits.h"

using namespace sorven;

namespace {

int unitType(std::span<const std::uint8_t> unit) { return (unit[0] >> 1) & 0x3F; }
bool isSlice(std::span<const std::uint8_t> unit) { return unitType(unit) <= 31; }
bool opensGroup(std::span<const std::uint8_t> unit) {
    const int type = unitType(unit);
    return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) || (type >= 48 && type <= 55) ||
           (isSlice(unit) && unit.size() > 2 && (unit[2] & 0x80));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    std::vector<std::span<const std::uint8_t>> expected;
    for (const auto unit : annexBNalUnits(stream))
        if (unit.size() >= 2) expected.push_back(unit);

    const auto groups = hevcAccessUnits(stream);
    std::size_t next = 0;
    for (const auto& group : groups) {
        FUZZ_CHECK(group.size() >= 4 && std::equal(annexBStartCode.begin(), annexBStartCode.end(), group.data()));
        bool sawSlice = false;
        for (const auto unit : annexBNalUnits(group.span())) {
            FUZZ_CHECK(next < expected.size());
            FUZZ_CHECK(std::equal(unit.begin(), unit.end(), expected[next].begin(), expected[next].end()));
            ++next;
            if (sawSlice) FUZZ_CHECK(!opensGroup(unit));
            sawSlice = sawSlice || isSlice(unit);
        }
        FUZZ_CHECK(sawSlice);
    }
    for (; next < expected.size(); ++next) FUZZ_CHECK(!isSlice(expected[next]));
    return 0;
}
