#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "kit/link/transport/FrameReader.h"
#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/link/transport/UnfinishedBodyBudget.h"

namespace sorven {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sent {
    std::uint32_t type;
    Bytes body;
};

Bytes frameBytes(const std::vector<Sent>& frames) {
    Bytes stream;
    for (const auto& f : frames) {
        auto header = TLVFramingProtocol::makeHeader(f.type, static_cast<std::uint32_t>(f.body.size()));
        stream.insert(stream.end(), header.begin(), header.end());
        stream.insert(stream.end(), f.body.begin(), f.body.end());
    }
    return stream;
}

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// Feeds `stream` to a reader in pieces of the given sizes (the last repeats)
// and collects every frame, keeping the bodies the reader handed out.
std::vector<FrameReader::Frame> feed(FrameReader& reader, const Bytes& stream, std::vector<std::size_t> pieces) {
    std::vector<FrameReader::Frame> frames;
    std::size_t offset = 0, piece = 0;
    while (offset < stream.size()) {
        auto window = reader.prepare();
        if (window.empty()) break;
        std::size_t want = pieces[std::min(piece++, pieces.size() - 1)];
        std::size_t n = std::min({want, window.size(), stream.size() - offset});
        std::memcpy(window.data(), stream.data() + offset, n);
        reader.commit(n);
        offset += n;
        FrameReader::Frame frame;
        while (reader.next(frame) == FrameReader::Status::frame) frames.push_back(frame);
    }
    return frames;
}

TEST(TLVFrameReaderTest, HeaderIsKindThenLengthLittleEndian) {
    auto header = TLVFramingProtocol::makeHeader(16, 5);
    EXPECT_EQ(Bytes(header.begin(), header.end()), (Bytes{0x10, 0, 0, 0, 0x05, 0, 0, 0}));
    auto parsed = TLVFramingProtocol::parseHeader(header.data());
    EXPECT_EQ(parsed.type, 16u);
    EXPECT_EQ(parsed.length, 5u);
}

TEST(TLVFrameReaderTest, KindNumbersPastTheCatalogueReadAsInvalid) {
    EXPECT_EQ(TLVFramingProtocol::kindNumber(17), 17u);
    EXPECT_EQ(TLVFramingProtocol::kindNumber(18), 0u);
    EXPECT_EQ(TLVFramingProtocol::kindNumber(0xFFFFFFFF), 0u);
}

// Every way of cutting the same stream yields the same frames in order:
// headers split across reads, several frames per read, empty bodies, and
// unknown kinds whose bodies are consumed so the next frame stays in step.
TEST(TLVFrameReaderTest, AnySplitOfTheStreamYieldsTheSameFrames) {
    std::vector<Sent> sent{{2, pattern(100, 1)},         {0, {}},
                           {17, pattern(3, 9)},          {18, pattern(40, 4)},
                           {0xFFFFFFFF, pattern(12, 5)}, {13, pattern(1, 6)},
                           {16, pattern(5000, 2)},       {9, {}}};
    Bytes stream = frameBytes(sent);

    std::mt19937 random(7);
    std::vector<std::vector<std::size_t>> splits{{1}, {3, 5}, {7}, {8}, {9}, {13, 1, 2}, {stream.size()}};
    std::vector<std::size_t> randomPieces;
    for (int i = 0; i < 200; ++i) randomPieces.push_back(1 + random() % 97);
    splits.push_back(randomPieces);

    for (const auto& split : splits) {
        FrameReader reader(TLVFramingProtocol::maximumBodyLength, 64);
        auto frames = feed(reader, stream, split);
        ASSERT_EQ(frames.size(), sent.size()) << "first piece " << split.front();
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(frames[i].type, sent[i].type);
            EXPECT_EQ(frames[i].body.toVector(), sent[i].body) << "frame " << i << " first piece " << split.front();
        }
        EXPECT_TRUE(reader.atFrameBoundary());
    }
}

// A body a receiver still holds is never written over by later reads, even
// when the reader would otherwise reuse its buffer.
TEST(TLVFrameReaderTest, HeldBodiesSurviveLaterReads) {
    std::vector<Sent> sent;
    for (std::uint8_t i = 0; i < 40; ++i) sent.push_back({2, pattern(300 + i, i)});
    Bytes stream = frameBytes(sent);
    FrameReader reader(TLVFramingProtocol::maximumBodyLength, 1024);
    auto frames = feed(reader, stream, {777});
    ASSERT_EQ(frames.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(frames[i].body.toVector(), sent[i].body);
}

// Feeds all of `bytes` (as much per read as the reader offers) and returns
// what `next` said last; complete frames go to `frames`.
FrameReader::Status push(FrameReader& reader, const Bytes& bytes, std::vector<FrameReader::Frame>* frames = nullptr) {
    std::size_t offset = 0;
    FrameReader::Frame frame;
    FrameReader::Status status = FrameReader::Status::needMore;
    while (true) {
        while ((status = reader.next(frame)) == FrameReader::Status::frame)
            if (frames) frames->push_back(frame);
        if (status != FrameReader::Status::needMore || offset == bytes.size()) return status;
        auto window = reader.prepare();
        if (window.empty()) return reader.next(frame);
        std::size_t n = std::min(window.size(), bytes.size() - offset);
        std::memcpy(window.data(), bytes.data() + offset, n);
        reader.commit(n);
        offset += n;
    }
}

Bytes headerOnly(std::uint32_t type, std::uint32_t length) {
    auto header = TLVFramingProtocol::makeHeader(type, length);
    return Bytes(header.begin(), header.end());
}

// What a header announces is a claim: memory follows the bytes that arrive.
TEST(TLVFrameReaderTest, ABodyGrowsWithWhatArrivedNotWithWhatItsHeaderClaims) {
    UnfinishedBodyBudget budget(UnfinishedBodyBudget::defaultLimit);
    FrameReader reader(TLVFramingProtocol::maximumBodyLength, 4096, &budget);
    Bytes start = headerOnly(16, TLVFramingProtocol::maximumBodyLength);
    auto some = pattern(100, 1);
    start.insert(start.end(), some.begin(), some.end());
    ASSERT_EQ(push(reader, start), FrameReader::Status::needMore);
    EXPECT_LE(reader.capacity(), 2 * 4096u);
    EXPECT_EQ(reader.budgetShare(), budget.used());

    ASSERT_EQ(push(reader, pattern(1 << 20, 2)), FrameReader::Status::needMore);
    EXPECT_LE(reader.capacity(), 2 * ((1u << 20) + 108) + 4096);
    EXPECT_GE(reader.budgetShare(), (1u << 20) + 108);
    EXPECT_EQ(reader.budgetShare(), budget.used());
    EXPECT_EQ(reader.announcedLength(), TLVFramingProtocol::maximumBodyLength);
}

// Frames of several megabytes arrive whole and intact however the reads
// fall; once one arrived, the next like it gets its room at once and the
// reader asks for exactly the rest of it.
TEST(TLVFrameReaderTest, BigFramesArriveWholeAndTheNextGetsItsRoomAtOnce) {
    std::vector<Sent> sent{{16, pattern(3 << 20, 3)}, {16, pattern(3 << 20, 4)}, {2, pattern(10, 1)}};
    Bytes stream = frameBytes(sent);
    FrameReader fresh(TLVFramingProtocol::maximumBodyLength, 4096);
    auto frames = feed(fresh, stream, {65536});
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(frames[i].body.toVector(), sent[i].body);

    FrameReader reader(TLVFramingProtocol::maximumBodyLength, 4096);
    Bytes first = frameBytes({sent[0]});
    ASSERT_EQ(push(reader, first), FrameReader::Status::needMore);
    FrameReader::Frame frame;
    Bytes second = frameBytes({sent[1]});
    auto window = reader.prepare();
    std::memcpy(window.data(), second.data(), 4096);
    reader.commit(4096);
    ASSERT_EQ(reader.next(frame), FrameReader::Status::needMore);
    auto rest = reader.prepare();
    EXPECT_TRUE(reader.wantsExactRead());
    EXPECT_EQ(4096 + rest.size(), second.size());
}

// Large unfinished bodies of all readers draw on one budget: a reader whose
// body does not fit fails, and every reader gives back what it held once
// its body is complete or the reader is gone.
TEST(TLVFrameReaderTest, UnfinishedBodiesShareOneBudgetAndGiveItBack) {
    UnfinishedBodyBudget budget(1536u << 10);
    auto a = std::make_unique<FrameReader>(TLVFramingProtocol::maximumBodyLength, 4096, &budget);
    auto b = std::make_unique<FrameReader>(TLVFramingProtocol::maximumBodyLength, 4096, &budget);
    Sent big{16, pattern(768 << 10, 5)};
    Bytes stream = frameBytes({big});
    const Bytes firstPart(stream.begin(), stream.begin() + (300 << 10));

    ASSERT_EQ(push(*a, firstPart), FrameReader::Status::needMore);
    ASSERT_EQ(push(*b, firstPart), FrameReader::Status::needMore);
    EXPECT_EQ(budget.used(), a->budgetShare() + b->budgetShare());
    // B's next growth would take more than is left.
    EXPECT_EQ(push(*b, Bytes(stream.begin() + (300 << 10), stream.begin() + (700 << 10))),
              FrameReader::Status::overBudget);
    EXPECT_TRUE(b->failed());
    b.reset();
    EXPECT_EQ(budget.used(), a->budgetShare());

    // With B gone there is room for the rest of A's body.
    std::vector<FrameReader::Frame> frames;
    ASSERT_EQ(push(*a, Bytes(stream.begin() + (300 << 10), stream.end()), &frames), FrameReader::Status::needMore);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].body.toVector(), big.body);
    EXPECT_EQ(budget.used(), 0u);
    a.reset();
    EXPECT_EQ(budget.used(), 0u);
}

// A header announcing more than the bound stops the reader without it ever
// allocating for the announced body; the failure is permanent.
TEST(TLVFrameReaderTest, OversizedHeaderFailsTheReader) {
    Bytes stream = frameBytes({{2, pattern(10, 1)}});
    auto huge = TLVFramingProtocol::makeHeader(16, 1u << 30);
    stream.insert(stream.end(), huge.begin(), huge.end());

    FrameReader reader(64u << 20, 4096);
    auto window = reader.prepare();
    std::memcpy(window.data(), stream.data(), stream.size());
    reader.commit(stream.size());
    FrameReader::Frame frame;
    ASSERT_EQ(reader.next(frame), FrameReader::Status::frame);
    EXPECT_EQ(frame.body.size(), 10u);
    EXPECT_EQ(reader.next(frame), FrameReader::Status::tooLarge);
    EXPECT_TRUE(reader.failed());
    EXPECT_TRUE(reader.prepare().empty());
    EXPECT_LE(reader.capacity(), 4096u);
}

TEST(TLVFrameReaderTest, BodyAtTheBoundIsAccepted) {
    Bytes stream = frameBytes({{4, pattern(1000, 1)}});
    FrameReader reader(1000, 256);
    auto frames = feed(reader, stream, {300});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].body.size(), 1000u);
}

}  // namespace
}  // namespace sorven
