// Bounded random mutation of valid bodies of every kind, in both property-list
// formats and the packed layouts. Each mutant must decode to a message or an
// error value; a message that decodes must write again and read back to the
// same body. Run under ASan/UBSan this is the crash and overflow check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "MessageTestBodies.h"
#include "kit/messages/SorvenMessageCodec.h"

namespace sorven {
namespace {

using Kind = SorvenMessageType;

ByteBuffer fuzzBytes(std::initializer_list<std::uint8_t> list) { return ByteBuffer(std::vector<std::uint8_t>(list)); }

// Expects a binary property list that the codec has just written, so the parse is not checked. The
// text is copied into the returned buffer before libplist's own buffer is released.
ByteBuffer asXml(const ByteBuffer& binary) {
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(binary.data()), static_cast<std::uint32_t>(binary.size()), &root);
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    auto body = ByteBuffer::copy(std::string_view(xml, length));
    plist_to_xml_free(xml);
    plist_free(root);
    return body;
}

// Gives one message of each kind that can be written. Property-list kinds enter twice, as binary
// and as XML, and packed kinds once, so the 17 messages make 14 * 2 + 3 = 31 bodies.
std::vector<std::pair<Kind, ByteBuffer>> seeds() {
    using CD = DeviceInformation::CaptureDevice;
    const auto lens = std::make_shared<const CD>(DeviceInformation::CaptureDeviceType::ultraWide, true, true);
    const auto info = DeviceInformation::make(55u, DeviceInformation::BatteryState::full, std::string("fair"), lens,
                                              std::vector<DeviceInformation::CaptureDevicePtr>{lens, lens});
    const auto created = std::chrono::system_clock::time_point(std::chrono::seconds(1'600'000'000));
    const std::vector<SorvenMessage> messages = {
        H264Data(1, fuzzBytes({0, 0, 0, 1, 0x65, 0x88})),
        HEVCData(300, fuzzBytes({0, 0, 0, 1, 0x26, 0x01, 0xAF})),
        FileData(fuzzBytes({1, 2, 3, 4}), "a/b.txt", 4),
        PixelBufferMessage(fuzzBytes({1, 2, 3, 4, 5, 6}), {2, 1}, 0x42475241),
        DALMessage("Meeting", DALMessage::Command::start),
        ClientVideoPipelineSettings(true),
        GeneralSettings(8000u, true, true, false, true, std::string("Mac Studio")),
        info,
        NetworkDevice::make("DEV-1", "Pocket", info),
        RequestNetworkDevice{},
        RealtimeStats(std::uint8_t{29}, std::uint8_t{30}, std::uint64_t{70000}),
        RecordingLibrary({RecordingLibrary::File("/x/y.mp4", 10, created), RecordingLibrary::File("/z", 0, created)}),
        Response(makeUuidBytes(), true),
        DALStatsMessage(30, 29),
        RawH264Data(9, fuzzBytes({0, 0, 1, 0x09})),
        RawHEVCData(0x01020304, fuzzBytes({0, 0, 0, 1, 0x40})),
        WatchAction(WatchAction::ActionType::changeNextScene),
    };
    std::vector<std::pair<Kind, ByteBuffer>> list;
    for (const auto& message : messages) {
        const auto kind = sorvenMessageType(message);
        // Calling value() without a check relies on each message above being encodable; a fuzz run
        // has no use for a seed that is not.
        const auto body = SorvenMessageCodec::encode(message).value();
        list.emplace_back(kind, body);
        if (!isPacked(kind)) list.emplace_back(kind, asXml(body));
    }
    return list;
}

// Every random choice of a run comes from this one generator, including the test's picks of seed
// and kind, so adding or removing a draw changes all the mutants that follow.
class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    // Applies one to four changes in a row, each working on the result of the one before. The body
    // is taken by value, so the corpus stays as it was.
    std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> body) {
        const int rounds = 1 + static_cast<int>(next(4));
        for (int r = 0; r < rounds; ++r) {
            // Cutting at position 0 or erasing the last bytes can leave nothing. A byte is then
            // added instead, since next(0) would divide by zero.
            if (body.empty()) {
                body.push_back(static_cast<std::uint8_t>(next(256)));
                continue;
            }
            const std::size_t at = next(body.size());
            switch (next(7)) {
                case 0: body[at] ^= static_cast<std::uint8_t>(1u << next(8)); break;
                case 1: body[at] = interesting[next(std::size(interesting))]; break;
                case 2: body.resize(at); break;
                case 3: {  // duplicate a chunk
                    // The chunk is clamped to the end of the body: with 10 bytes and a start at 8,
                    // a wanted length of 16 becomes 2.
                    const std::size_t length = std::min<std::size_t>(1 + next(16), body.size() - at);
                    // Copied out first, because a vector cannot insert a range of its own
                    // elements: the insertion may move them.
                    const std::vector<std::uint8_t> chunk(body.begin() + at, body.begin() + at + length);
                    // The bound is one more than the size, so the chunk can also land at the very
                    // end.
                    body.insert(body.begin() + next(body.size() + 1), chunk.begin(), chunk.end());
                    break;
                }
                case 4: body.erase(body.begin() + at, body.begin() + std::min(body.size(), at + 1 + next(8))); break;
                case 5:  // aim at the binary trailer, where sizes and offsets live
                    // The trailer of a binary property list is its last 32 bytes. For a body of 40
                    // bytes the index falls between 8 and 39; the size check keeps the subtraction
                    // from wrapping, and shorter bodies pass this round unchanged.
                    if (body.size() > 32) body[body.size() - 1 - next(32)] = static_cast<std::uint8_t>(next(256));
                    break;
                default: body[at] = static_cast<std::uint8_t>(next(256)); break;
            }
        }
        return body;
    }

    // The bound must not be zero. Results run from 0 to bound - 1.
    std::size_t next(std::size_t bound) { return static_cast<std::size_t>(random_() % bound); }

private:
    static constexpr std::uint8_t interesting[] = {0x00, 0x01, 0x0F, 0x10, 0x13, 0x14, 0x33, 0x4F, 0x5F, 0x6F,
                                                   0x7F, 0x80, 0xA1, 0xAF, 0xD1, 0xDF, 0xFF, '<',  '>',  '/'};
    std::mt19937_64 random_;
};

// Text that is not a number counts as 0, and a run of no iterations fails the closing checks
// rather than passing unnoticed.
std::size_t iterations() {
    if (const char* text = std::getenv("SORVEN_FUZZ_ITERATIONS")) return std::strtoull(text, nullptr, 10);
    return 40000;
}

TEST(MessageFuzz, MutatedBodiesDecodeOrFailCleanly) {
    const auto corpus = seeds();
    const char* seedText = std::getenv("SORVEN_FUZZ_SEED");
    // Base 0 lets the seed be given in decimal or as 0x hexadecimal. Without one, a fixed seed
    // makes each run draw the same sequence.
    Mutator mutator(seedText ? std::strtoull(seedText, nullptr, 0) : 0x5EED5EED);
    std::size_t decodedCount = 0;
    std::size_t failedCount = 0;
    for (std::size_t i = 0; i < iterations(); ++i) {
        const auto& [seedKind, seedBody] = corpus[mutator.next(corpus.size())];
        const auto body = ByteBuffer(mutator.mutate(seedBody.toVector()));
        // Mostly the seed's own kind; sometimes any kind, as a lying peer would.
        const auto kind = mutator.next(8) == 0 ? static_cast<Kind>(mutator.next(sorvenMessageTypeCount)) : seedKind;
        const auto result = SorvenMessageCodec::decode(kind, body);
        if (!result.ok()) {
            ++failedCount;
            ASSERT_FALSE(result.error().description().empty());
            continue;
        }
        if (!result.value()) {
            // A result without a message is allowed for the invalid kind only. Such rounds count
            // neither as decoded nor as failed.
            ASSERT_EQ(kind, Kind::invalid);
            continue;
        }
        ++decodedCount;
        const auto& message = *result.value();
        ASSERT_EQ(sorvenMessageType(message), kind);
        // The mutant itself is no yardstick for the rewritten body: it may be XML, hold unknown
        // keys or order things differently. The first encoding settles the form, and the second
        // must match it byte for byte.
        const auto written = SorvenMessageCodec::encode(message);
        ASSERT_TRUE(written.ok()) << "iteration " << i << ": " << written.error().description();
        const auto reread = SorvenMessageCodec::decode(kind, written.value());
        ASSERT_TRUE(reread.ok()) << "iteration " << i << ": " << reread.error().description();
        const auto rewritten = SorvenMessageCodec::encode(*reread.value());
        ASSERT_TRUE(rewritten.ok());
        ASSERT_EQ(rewritten.value(), written.value()) << "iteration " << i;
    }
    // Both outcomes must be exercised, or the mutations are too tame or too wild.
    EXPECT_GT(decodedCount, iterations() / 20);
    // With the default 40000 rounds, each outcome has to occur more than 2000 times.
    EXPECT_GT(failedCount, iterations() / 20);
}

}  // namespace
}  // namespace sorven
