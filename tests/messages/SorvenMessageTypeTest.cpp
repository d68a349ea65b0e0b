/*
 * Pins the numbering of the message kinds and its agreement with the record types. The tests go
 * from number to kind and back, check the names and the packed kinds, and then build one record
 * for each kind from 1 to 17 to see that both ways of asking for its kind agree. The order of the
 * list of records is part of the test.
 */
#include <gtest/gtest.h>

#include "kit/messages/SorvenMessage.h"
#include "kit/messages/SorvenMessageType.h"

namespace sorven {
namespace {

TEST(SorvenMessageType, NumbersAreContiguousAndStopAtSeventeen) {
    // Asserted first, because the loop below indexes the list up to 17.
    ASSERT_EQ(allSorvenMessageTypes.size(), 18u);
    EXPECT_EQ(allSorvenMessageTypes.front(), SorvenMessageType::invalid);
    EXPECT_EQ(allSorvenMessageTypes.back(), SorvenMessageType::watchAction);
    for (std::uint32_t n = 0; n < 18; ++n) {
        EXPECT_EQ(rawValue(allSorvenMessageTypes[n]), n);
        EXPECT_EQ(sorvenMessageTypeFromRawValue(n), allSorvenMessageTypes[n]);
    }
    EXPECT_EQ(sorvenMessageTypeFromRawValue(17), SorvenMessageType::watchAction);
    EXPECT_EQ(sorvenMessageTypeFromRawValue(18), std::nullopt);
    EXPECT_EQ(sorvenMessageTypeFromRawValue(0xFFFFFFFFu), std::nullopt);
}

TEST(SorvenMessageType, CaseNamesAndPackedKinds) {
    EXPECT_EQ(caseName(SorvenMessageType::rawhevcData), "rawhevcData");
    EXPECT_EQ(caseName(SorvenMessageType::clientVideoPipelineSettings), "clientVideoPipelineSettings");
    EXPECT_EQ(caseName(SorvenMessageType::dalStats), "dalStats");
    // 99 names no enumerator, and the lookup still has to return a name.
    EXPECT_EQ(caseName(static_cast<SorvenMessageType>(99)), "unknown");
    std::vector<std::uint32_t> packed;
    for (const auto type : allSorvenMessageTypes) {
        if (isPacked(type)) packed.push_back(rawValue(type));
    }
    // In the list of records below, these are PixelBufferMessage, RawH264Data and RawHEVCData.
    EXPECT_EQ(packed, (std::vector<std::uint32_t>{4, 15, 16}));
}

// The variant's alternatives follow the kind numbers, so the record a kind
// decodes to and the kind a record is sent under always agree.
TEST(SorvenMessageType, EveryRecordAnswersItsOwnKind) {
    // Must follow the kind numbers: a record put in the wrong place fails the check against i + 1.
    const std::vector<SorvenMessage> one = {
        H264Data(1, {}),
        HEVCData(1, {}),
        FileData({}, "a", 0),
        PixelBufferMessage({}, {1, 1}, 0),
        DALMessage("p", DALMessage::Command::start),
        ClientVideoPipelineSettings(true),
        GeneralSettings(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
        DeviceInformation::make(std::nullopt, std::nullopt, std::nullopt, nullptr, std::nullopt),
        NetworkDevice::make("id", "name", nullptr),
        RequestNetworkDevice{},
        RealtimeStats(std::nullopt, std::nullopt, std::nullopt),
        RecordingLibrary({}),
        Response({}, true),
        DALStatsMessage(1, 2),
        RawH264Data(1, {}),
        RawHEVCData(1, {}),
        WatchAction(WatchAction::ActionType::changeNextScene),
    };
    ASSERT_EQ(one.size(), 17u);
    for (std::size_t i = 0; i < one.size(); ++i) {
        const auto kind = sorvenMessageType(one[i]);
        // Kind 0 is invalid and has no record, so index 0 is kind 1 and index 16 is kind 17.
        EXPECT_EQ(rawValue(kind), i + 1);
        const auto own = std::visit(
            [](const auto& m) {
                // Records held through a pointer answer with ->, the others with a dot. The test
                // depends on the type of m, so a missing member selects the other branch instead
                // of failing to compile.
                if constexpr (requires { m->sorvenMessageType; }) {
                    return m->sorvenMessageType;
                } else {
                    return m.sorvenMessageType;
                }
            },
            one[i]);
        EXPECT_EQ(own, kind);
    }
    // A FileData expects a response under its ID; a Response is not answered in turn.
    EXPECT_TRUE(expectedResponseID(one[2]).has_value());
    EXPECT_FALSE(expectedResponseID(one[12]).has_value());
}

}  // namespace
}  // namespace sorven
