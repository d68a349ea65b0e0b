// Grouping an Annex-B HEVC stream into access units: parameter sets travel
// with the picture they precede, a picture cut into several slices stays
// whole, and bytes without a slice are no access unit.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kit/media/codecs/HEVCAccessUnits.h"
#include "kit/media/codecs/NalUnits.h"
#include "support/SharedClips.h"

namespace sorven {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A unit of the given type; `firstSlice` sets first_slice_segment_in_pic_flag.
Bytes unit(int type, bool firstSlice = false, std::uint8_t payload = 0xAA) {
    // The type sits in bits 1 to 6 of the first header byte, so 32 becomes 0x40, and the flag is
    // the top bit of the byte after the two-byte header. The nonzero last byte matters: zeros at
    // the end of a unit would be read as part of the next start code.
    return {static_cast<std::uint8_t>(type << 1), 0x01, static_cast<std::uint8_t>(firstSlice ? 0x80 : 0x00), payload};
}

Bytes stream(const std::vector<Bytes>& units, bool threeByteCodes = false) {
    Bytes out;
    for (const auto& u : units) {
        // One more zero turns 00 00 01 into the four-byte code 00 00 00 01.
        if (!threeByteCodes) out.push_back(0);
        out.insert(out.end(), {0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

// The unit types of each access unit.
std::vector<std::vector<int>> types(const std::vector<ByteBuffer>& units) {
    std::vector<std::vector<int>> out;
    for (const auto& u : units) {
        // The size is tested first, so a short unit fails the check without being read past its
        // end. A fatal assertion cannot stand here, because the function returns a value.
        EXPECT_TRUE(u.size() >= 4 && u[0] == 0 && u[1] == 0 && u[2] == 0 && u[3] == 1) << "a four-byte start code";
        // The group is added before its units are read, so an access unit without any still shows
        // up as an empty list.
        auto& group = out.emplace_back();
        for (const auto nal : annexBNalUnits(u.span())) group.push_back((nal[0] >> 1) & 0x3F);
    }
    return out;
}

TEST(HEVCAccessUnits, GroupsUnitsByPicture) {
    const int vps = 32, sps = 33, pps = 34, aud = 35, sei = 39, suffixSei = 40, idr = 20, trail = 1;
    struct Case {
        const char* what;
        std::vector<Bytes> units;
        std::vector<std::vector<int>> expected;
    };
    // The flag alone tells slices of one picture from the next picture: trail with it set opens a
    // group, and trail with it clear joins the group before.
    const std::vector<Case> cases = {
        {"parameter sets go with the key picture",
         {unit(vps), unit(sps), unit(pps), unit(idr, true), unit(trail, true), unit(trail, true)},
         {{vps, sps, pps, idr}, {trail}, {trail}}},
        {"a picture of several slices stays whole",
         {unit(idr, true), unit(idr, false), unit(trail, true), unit(trail, false), unit(trail, false)},
         {{idr, idr}, {trail, trail, trail}}},
        {"a delimiter and SEI open the next picture's unit",
         {unit(aud), unit(sei), unit(idr, true), unit(aud), unit(trail, true)},
         {{aud, sei, idr}, {aud, trail}}},
        {"suffix SEI stays with the picture before it, prefix SEI goes with the next",
         {unit(idr, true), unit(suffixSei), unit(sei), unit(trail, true)},
         {{idr, suffixSei}, {sei, trail}}},
        {"trailing parameter sets without a picture are dropped", {unit(idr, true), unit(vps), unit(sps)}, {{idr}}},
        {"no slice at all", {unit(vps), unit(sps), unit(pps)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(types(hevcAccessUnits(stream(c.units))), c.expected);
        // The expected groups do not change, and types() still asks for four-byte codes, so short
        // codes must come out lengthened.
        EXPECT_EQ(types(hevcAccessUnits(stream(c.units, true))), c.expected) << "with three-byte start codes";
    }
}

TEST(HEVCAccessUnits, MalformedBytesGiveNothingOrWholeUnits) {
    EXPECT_TRUE(hevcAccessUnits({}).empty());
    // These bytes would be a first slice of type 20, so only the absent start code makes the
    // result empty.
    const Bytes noStartCode = {0x28, 0x01, 0x80, 0xAA};
    EXPECT_TRUE(hevcAccessUnits(noStartCode).empty());
    // One-byte units (cut headers) are skipped, not read past.
    const Bytes cut = {0, 0, 1, 0x28, 0, 0, 1, 0x02, 0x01};
    // 0x28 alone is dropped, while 0x02 0x01 is a whole header of type 1 and forms a group.
    EXPECT_EQ(types(hevcAccessUnits(cut)), (std::vector<std::vector<int>>{{1}}));
}

TEST(HEVCAccessUnits, AnX265StreamGivesOneUnitPerPicture) {
    // Two slices are asked for per picture, so counting slices instead of pictures would not give
    // 12.
    const auto file = sorven::test::sharedClip(
        "-f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 12 -c:v libx265 -preset ultrafast "
        "-x265-params keyint=6:bframes=0:open-gop=0:slices=2:log-level=error",
        "hevc");
    ASSERT_FALSE(file.empty());
    std::ifstream in(file, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto units = hevcAccessUnits(bytes);
    ASSERT_EQ(units.size(), 12u);
    // Every byte of every unit is kept: the groups hold all units in order.
    std::size_t total = 0, expected = 0;
    for (const auto& u : units) total += annexBNalUnits(u.span()).size();
    // The comparison adds 0 or 1, leaving out units too short for a header, as the grouping does.
    for (const auto nal : annexBNalUnits(bytes)) expected += nal.size() >= 2;
    EXPECT_EQ(total, expected);
}

}  // namespace
}  // namespace sorven
