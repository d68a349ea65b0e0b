// The type-length frame reader on a byte stream cut into arbitrary reads.
// The input's first bytes choose how the stream is cut and how the reader is
// set up; the rest is the stream. Whatever the cuts, the reader must hand on
// exactly the frames a plain walk of the whole stream finds, in order, stop
// at the frame that announces too much, keep every body it handed out intact
// while later reads land, and give back all it took from the budget.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "kit/link/transport/FrameReader.h"

using namespace sorven;

namespace {

constexpr std::size_t chunkSize = 64;
constexpr std::uint32_t announcementLimit = 256;
constexpr std::uint32_t bodyLimit = 1u << 20;
constexpr std::size_t budgetLimit = 96u << 10;

struct Expected {
    std::vector<FrameReader::Frame> frames;
    bool tooLarge = false;  // the frame after the last one announces too much
    bool partial = false;   // bytes of an unfinished frame are left over
};

// The frames of the whole stream, read in one go. The first frame may only be
// small when the reader starts restricted (the limit is lifted after it).
Expected walk(const std::uint8_t* data, std::size_t size, bool restricted) {
    Expected out;
    std::size_t at = 0;
    while (size - at >= TLVFramingProtocol::headerSize) {
        auto header = TLVFramingProtocol::parseHeader(data + at);
        std::uint32_t limit = restricted && out.frames.empty() ? announcementLimit : bodyLimit;
        if (header.length > limit) {
            out.tooLarge = true;
            return out;
        }
        if (size - at - TLVFramingProtocol::headerSize < header.length) break;
        FrameReader::Frame frame;
        frame.type = header.type;
        frame.body =
            ByteBuffer::copy(std::span<const std::uint8_t>(data + at + TLVFramingProtocol::headerSize, header.length));
        out.frames.push_back(std::move(frame));
        at += TLVFramingProtocol::headerSize + header.length;
    }
    out.partial = at < size;
    return out;
}

bool sameFrame(const FrameReader::Frame& a, const FrameReader::Frame& b) {
    return a.type == b.type && a.body.size() == b.body.size() &&
           (a.body.empty() || std::memcmp(a.body.data(), b.body.data(), a.body.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const bool restricted = data[0] & 1;  // starts taking announcements only
    const bool holdBodies = data[0] & 2;  // keeps every body, as a slow receiver would
    std::uint32_t cuts = std::uint32_t{data[1]} | std::uint32_t{data[2]} << 8 | std::uint32_t{data[3]} << 16 |
                         std::uint32_t{data[4]} << 24 | 1u;
    const std::uint8_t* stream = data + 5;
    const std::size_t length = size - 5;
    const Expected expected = walk(stream, length, restricted);

    UnfinishedBodyBudget budget(budgetLimit);
    std::vector<FrameReader::Frame> delivered;
    {
        FrameReader reader(restricted ? announcementLimit : bodyLimit, chunkSize, &budget);
        std::size_t at = 0;
        bool failed = false;
        while (!failed) {
            FrameReader::Frame frame;
            FrameReader::Status status;
            while ((status = reader.next(frame)) == FrameReader::Status::frame) {
                FUZZ_CHECK(delivered.size() < expected.frames.size());
                FUZZ_CHECK(sameFrame(frame, expected.frames[delivered.size()]));
                delivered.push_back(holdBodies ? frame : FrameReader::Frame{frame.type, ByteBuffer()});
                reader.setMaximumBodyLength(bodyLimit);
            }
            if (status != FrameReader::Status::needMore) {
                failed = true;
                break;
            }
            FUZZ_CHECK(budget.used() == reader.budgetShare() && budget.used() <= budgetLimit);
            if (at == length) break;
            auto window = reader.prepare();
            if (window.empty()) {
                failed = true;
                break;
            }
            // The next read: mostly small, sometimes as large as offered.
            cuts ^= cuts << 13;
            cuts ^= cuts >> 17;
            cuts ^= cuts << 5;
            std::size_t want = (cuts & 3) == 0 ? window.size() : 1 + (cuts >> 8) % 300;
            std::size_t n = std::min({want, window.size(), length - at});
            std::memcpy(window.data(), stream + at, n);
            reader.commit(n);
            at += n;
        }
        if (failed) {
            FUZZ_CHECK(reader.failed());
            if (reader.failure() == FrameReader::Status::tooLarge) {
                FUZZ_CHECK(expected.tooLarge && delivered.size() == expected.frames.size());
            } else {
                FUZZ_CHECK(reader.failure() == FrameReader::Status::overBudget);
                FUZZ_CHECK(delivered.size() <= expected.frames.size());
            }
        } else {
            FUZZ_CHECK(!expected.tooLarge);
            FUZZ_CHECK(delivered.size() == expected.frames.size());
            FUZZ_CHECK(reader.atFrameBoundary() == !expected.partial);
        }
    }
    // Everything the reader took from the budget came back with it.
    FUZZ_CHECK(budget.used() == 0);
    // Bodies held all along still hold what arrived.
    if (holdBodies)
        for (std::size_t i = 0; i < delivered.size(); ++i) FUZZ_CHECK(sameFrame(delivered[i], expected.frames[i]));
    return 0;
}
