// The stand-ins of a stream whose program sends nothing, on a virtual clock:
// the pause picture at the stream's frame rate and silence at its sample rate
// once the program has been silent for the pause delay, nothing while the
// program sends, and the count restarting with each gap. What reaches the
// stream is read from the stream's own counts.
#include <gtest/gtest.h>

#include "BroadcastTestSupport.h"
#include "kit/live/broadcast/ProgramGapFiller.h"
#include "kit/live/broadcast/RtmpConnection.h"
#include "kit/live/broadcast/RtmpStream.h"
#include "kit/platform/VirtualExecutor.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

struct Span {
    Duration from, to;
};

struct GapCase {
    const char* name;
    std::vector<Span> programPictures;  // 30 a second within each span
    std::vector<Span> programSound;     // 1024-sample buffers at 48 kHz within each span
    std::int64_t pictures;              // stand-ins due in 10 s
    std::int64_t silentBuffers;
    int pausePicturesMade;
};

bool within(const std::vector<Span>& spans, Duration at) {
    return std::any_of(spans.begin(), spans.end(), [&](const Span& s) { return at >= s.from && at < s.to; });
}

// Runs the program of `c` for `length` on `executor`'s clock, a millisecond
// at a time, appending to `stream` what it sends; what it appended.
RtmpStream::Statistics runProgram(const GapCase& c, Duration length, VirtualExecutor& executor, RtmpStream& stream) {
    const auto picture = test::numberedPicture(0, MediaTime::invalidTime(), 64, 64);
    const Duration frame = 1'000'000'000ns / 30, buffer = 1'000'000'000ns * 1024 / 48000;
    RtmpStream::Statistics sent;
    const Instant start = executor.clock().now();
    Duration nextPicture{}, nextSound{};
    for (Duration at{}; at < length; at += 1ms) {
        for (; nextPicture <= at; nextPicture += frame)
            if (within(c.programPictures, nextPicture)) {
                stream.append(picture, MediaType::video);
                ++sent.videoAppended;
            }
        for (; nextSound <= at; nextSound += buffer)
            if (within(c.programSound, nextSound)) {
                stream.append(test::toneBuffer(0, 1024, 48000, MediaTime::fromInstant(start + nextSound)),
                              MediaType::audio);
                ++sent.audioAppended;
            }
        executor.advance(1ms);
    }
    return sent;
}

TEST(ProgramGapFillerTest, StandInsKeepTheStreamsRatesWhileTheProgramIsSilent) {
    const GapCase cases[] = {
        {"nothing from the program", {}, {}, 9 * 30, 9 * 48000 / 1024, 1},
        {"the program sends all along", {{0s, 10s}}, {{0s, 10s}}, 0, 0, 0},
        {"the phone goes at 3 s", {{0s, 3s}}, {{0s, 10s}}, 6 * 30, 0, 1},
        {"the phone arrives at 5 s", {{5s, 10s}}, {}, 4 * 30, 9 * 48000 / 1024, 1},
        {"a gap shorter than the pause", {{0s, 2s}, {2500ms, 10s}}, {{0s, 10s}}, 0, 0, 0},
        {"sound only", {}, {{0s, 10s}}, 9 * 30, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualExecutor executor;
        RtmpConnection connection;
        RtmpStream stream(connection, executor.clock());
        int made = 0;
        ProgramGapFiller filler(stream, executor, [&] {
            ++made;
            return *PixelBuffer::create(PixelFormat::nv12FullRange, 64, 64);
        });
        filler.start();
        const auto sent = runProgram(c, 10s, executor, stream);
        const auto reached = stream.statistics();
        // Within one slot of the count: where the last tick falls decides it.
        EXPECT_NEAR(static_cast<double>(reached.videoAppended - sent.videoAppended), c.pictures, 1);
        EXPECT_NEAR(static_cast<double>(reached.audioAppended - sent.audioAppended), c.silentBuffers, 1);
        EXPECT_EQ(made, c.pausePicturesMade);
    }
}

TEST(ProgramGapFillerTest, StoppingEndsTheStandInsAndAStartWaitsAgain) {
    VirtualExecutor executor;
    RtmpConnection connection;
    RtmpStream stream(connection, executor.clock());
    ProgramGapFiller filler(stream, executor, [] { return *PixelBuffer::create(PixelFormat::nv12FullRange, 64, 64); });
    const GapCase silent{"silent", {}, {}, 0, 0, 0};
    filler.start();
    runProgram(silent, 3s, executor, stream);
    EXPECT_NEAR(static_cast<double>(stream.statistics().videoAppended), 2 * 30, 1);
    filler.stop();
    runProgram(silent, 5s, executor, stream);
    EXPECT_NEAR(static_cast<double>(stream.statistics().videoAppended), 2 * 30, 1);
    // A new publication waits for the program as the first did.
    filler.start();
    runProgram(silent, 900ms, executor, stream);
    EXPECT_NEAR(static_cast<double>(stream.statistics().videoAppended), 2 * 30, 1);
    runProgram(silent, 2100ms, executor, stream);
    EXPECT_NEAR(static_cast<double>(stream.statistics().videoAppended), 4 * 30, 1);
}

}  // namespace
}  // namespace sorven
