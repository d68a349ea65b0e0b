// The audio path's no-gap property where a busy machine cannot hide it: the
// output cycle driven by a virtual clock, with the real HAL buffer (its ring,
// and its converter mixing a stereo 48 kHz microphone down to mono 44.1 kHz),
// a tone from the microphone every 10 ms and an output cycle every quantum of
// 512 frames, as the graph asks for them. A deadline missed on either side,
// within what the buffer's reserve is there for, must leave no silent stretch
// in what the output played once the sound began. The end-to-end recording
// checks the same on the real graph when the machine keeps time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/live/audio/AudioOutputCycle.h"
#include "kit/live/audio/HALBuffer.h"
#include "kit/platform/VirtualExecutor.h"
#include "tests/live/audio/AudioTestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

constexpr double cycleMicrophoneRate = 48000;
constexpr std::uint32_t cycleMicrophoneChannels = 2;
constexpr std::size_t cycleMicrophoneFrames = 480;
constexpr Duration cycleMicrophonePeriod = 10ms;
constexpr std::uint32_t cycleQuantum = 512;
constexpr double cycleToneHz = 440;
constexpr Duration cycleRunLength = 6s;
// Below this level for a millisecond and more is a gap: a 440 Hz tone at
// half scale stays under it for two samples around each zero crossing.
constexpr float cycleSilence = 0.02f;
constexpr std::size_t cycleGapSamples = 44;

// A deadline missed once: what was due from `at` until `at + by` runs at
// `at + by`, in the order it was due; or, where the work is a graph's cycle
// that a late driver does not make up for (`catchesUp` false), only the
// first of it runs then and the rest is skipped.
struct MissedDeadline {
    Duration at{};
    Duration by{};
    bool catchesUp = true;
    bool holds(Instant due) const { return due >= Instant{at} && due < Instant{at + by}; }
    Instant runsAt(Instant due) const { return holds(due) ? Instant{at + by} : due; }
};

struct CycleTiming {
    const char* name;
    MissedDeadline microphone;  // the microphone session's queue held up
    MissedDeadline output;      // the output's real-time thread woken late
};

void PrintTo(const CycleTiming& timing, std::ostream* out) { *out << timing.name; }

struct Played {
    std::vector<float> samples;
    std::uint64_t cycles = 0;
    std::uint64_t framesPlayed = 0;
};

// Plays `cycleRunLength` of the tone through the buffer and the cycle on a
// virtual clock, with the deadlines of `timing` missed.
Played playOnAVirtualClock(const CycleTiming& timing) {
    HALBuffer buffer;
    AudioOutputCycle cycle(buffer);
    VirtualExecutor clock;
    Played played;
    std::vector<float> destination(4 * AudioOutputUnit::maxQuantum);

    struct Due {
        Instant runsAt;
        Instant due;
        std::function<void()> work;
    };
    std::vector<Due> schedule;
    const auto microphoneBuffers = static_cast<std::size_t>(cycleRunLength / cycleMicrophonePeriod);
    for (std::size_t i = 0; i < microphoneBuffers; ++i) {
        const Instant due{i * cycleMicrophonePeriod};
        schedule.push_back(
            {timing.microphone.runsAt(due), due, [&buffer, i] {
                 buffer.store(test::floatSample(test::sine(cycleToneHz, cycleMicrophoneRate, cycleMicrophoneFrames,
                                                           cycleMicrophoneChannels, i * cycleMicrophoneFrames),
                                                cycleMicrophoneRate, cycleMicrophoneChannels));
             }});
    }
    const auto nanosecondsPerCycle = 1e9 * cycleQuantum / HALBuffer::outputSampleRate;
    bool ranLate = false;
    for (std::uint64_t k = 0;; ++k) {
        const Instant due{Duration{std::llround(static_cast<double>(k) * nanosecondsPerCycle)}};
        if (due >= Instant{cycleRunLength}) break;
        if (timing.output.holds(due)) {
            if (ranLate && !timing.output.catchesUp) continue;
            ranLate = true;
        }
        schedule.push_back({timing.output.runsAt(due), due, [&] {
                                const auto bytes = cycle.run(
                                    destination.data(), static_cast<std::uint32_t>(destination.size() * sizeof(float)),
                                    cycleQuantum);
                                played.samples.insert(played.samples.end(), destination.begin(),
                                                      destination.begin() + bytes / sizeof(float));
                                ++played.cycles;
                            }});
    }
    std::stable_sort(schedule.begin(), schedule.end(), [](const Due& a, const Due& b) {
        return std::pair(a.runsAt, a.due) < std::pair(b.runsAt, b.due);
    });
    for (auto& entry : schedule) clock.postAfter(entry.runsAt - clock.clock().now(), std::move(entry.work));
    clock.advance(cycleRunLength + 1s);
    played.framesPlayed = cycle.framesPlayed();
    return played;
}

struct Gap {
    std::size_t start = 0;
    std::size_t length = 0;
};

std::vector<Gap> gapsIn(const std::vector<float>& samples, std::size_t from) {
    std::vector<Gap> gaps;
    std::size_t run = 0;
    for (std::size_t i = from; i <= samples.size(); ++i) {
        if (i < samples.size() && std::abs(samples[i]) < cycleSilence) {
            ++run;
            continue;
        }
        if (run >= cycleGapSamples) gaps.push_back({i - run, run});
        run = 0;
    }
    return gaps;
}

std::string describe(const std::vector<Gap>& gaps) {
    std::ostringstream text;
    for (const auto& gap : gaps)
        text << " " << gap.length << " samples at " << 1000.0 * gap.start / HALBuffer::outputSampleRate << " ms;";
    return text.str();
}

class AudioOutputCycleOnAVirtualClock : public ::testing::TestWithParam<CycleTiming> {};

TEST_P(AudioOutputCycleOnAVirtualClock, TheToneComesOutWithoutAGapOfItsOwn) {
    const auto played = playOnAVirtualClock(GetParam());

    // Every cycle that ran played a whole quantum, silence included.
    EXPECT_EQ(played.framesPlayed, played.cycles * cycleQuantum);
    ASSERT_EQ(played.samples.size(), played.framesPlayed);

    const auto first = std::find_if(played.samples.begin(), played.samples.end(),
                                    [](float sample) { return std::abs(sample) >= cycleSilence; });
    ASSERT_NE(first, played.samples.end()) << "the output never played the tone";
    const auto soundFrom = static_cast<std::size_t>(first - played.samples.begin());
    // The start-up fill: a request and the reserve of two, about 35 ms.
    EXPECT_LT(soundFrom, 4 * cycleQuantum) << "the tone began only after " << soundFrom << " samples";

    const auto gaps = gapsIn(played.samples, soundFrom);
    EXPECT_TRUE(gaps.empty()) << "silent stretches after the tone began:" << describe(gaps);

    // Still the tone at the end: nothing stopped the output for good.
    const std::vector<float> lastSecond(played.samples.end() - 44100, played.samples.end());
    EXPECT_NEAR(test::frequencyOf(lastSecond, HALBuffer::outputSampleRate), cycleToneHz, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    MissedDeadlines, AudioOutputCycleOnAVirtualClock,
    ::testing::Values(CycleTiming{"OnTime", {}, {}}, CycleTiming{"MicrophoneACycleLate", {2s, 12ms}, {}},
                      CycleTiming{"MicrophoneTwoCyclesLate", {2s, 23ms}, {}},
                      CycleTiming{"OutputWokenLateAndCatchingUp", {}, {2s, 20ms}},
                      CycleTiming{"OutputStalledBeyondTheCapAndTheGraphSkipping", {}, {2s, 60ms, false}},
                      CycleTiming{"BothLateAtOnce", {2s, 20ms}, {2s + 5ms, 20ms}}),
    [](const ::testing::TestParamInfo<CycleTiming>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorven
