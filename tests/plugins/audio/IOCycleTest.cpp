// The device's I/O cycle through the driver's table: start and stop
// counting, zero time stamps on a virtual clock, the write mix and read
// input with their volume, mute and catch-up rules, the operations'
// result codes, and hostile sample times and frame counts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "DriverHarness.h"
#include "plugins/audio/MuteControl.h"
#include "plugins/audio/Stream.h"

namespace sorven::audio::test {
namespace {

using namespace std::chrono_literals;

// Runs the device's clock and its ring buffer through the C table. A write stores samples at its
// sample time modulo 16384 frames, and a read takes them from its own time in the same way. A
// reader must be at least one buffer behind the last write, or it gets silence and the ring is
// wiped; that is why many reads here use the written time minus 16384, the same position one ring
// earlier. For the time stamps, one period is 16384 frames at 44100 Hz, about 371519274.38 ticks.
constexpr double kTicksPerPeriod = 1e9 / 44100.0 * 16384.0;  // nanosecond ticks

// The sample time starts at -1, which no stamp has, so a call that writes nothing is noticed.
struct ZeroTimeStamp {
    double sampleTime = -1;
    std::uint64_t hostTime = 0;
    std::uint64_t seed = 0;
};

// Asking is not free of effects: each call may move the device's stamp on by one period, so the
// number of calls matters in the tests below.
ZeroTimeStamp zero(const DriverHarness& h) {
    ZeroTimeStamp z;
    EXPECT_EQ(h.table().GetZeroTimeStamp(h.ref(), kDevice, 1, &z.sampleTime, &z.hostTime, &z.seed), 0);
    return z;
}

void advancePeriods(DriverHarness& h, double periods) {
    // The conversion drops the fraction of a tick, so a whole number of periods could land just
    // short of the boundary. The time stamp tests that look at boundaries use fractions such as
    // 1.5.
    h.clock.advance(Duration(static_cast<std::int64_t>(periods * kTicksPerPeriod)));
}

TEST(ZeroTimeStamp, AdvancesByAtMostOnePeriodPerCall) {
    DriverHarness h;
    // StartIO takes the current host time as its anchor, so the clock is set to a value other than
    // its start first.
    h.clock.set(Instant{Duration{5'000'000'000}});
    ASSERT_EQ(h.table().StartIO(h.ref(), kDevice, 1), 0);
    const std::uint64_t anchor = 5'000'000'000;
    // The period is cut to 371519274 whole ticks. Three such steps make 1114557822, the value
    // expected below, whereas three exact periods would round down to 1114557823.
    const auto period = static_cast<std::uint64_t>(kTicksPerPeriod);

    auto z = zero(h);
    EXPECT_EQ(z.sampleTime, 0.0);
    EXPECT_EQ(z.hostTime, anchor);
    EXPECT_EQ(z.seed, 1u);

    advancePeriods(h, 1.5);
    // At 1.5 periods the first boundary has passed and the second has not, so the stamp names the
    // boundary and not the present moment.
    z = zero(h);
    EXPECT_EQ(z.sampleTime, 16384.0);
    EXPECT_EQ(z.hostTime, anchor + period);

    advancePeriods(h, 1.7);  // 3.2 periods since the anchor, nothing asked in between
    // The clock is past the third boundary, yet this call only goes from the first to the second;
    // the next call catches up with the third.
    EXPECT_EQ(zero(h).sampleTime, 32768.0);
    z = zero(h);
    EXPECT_EQ(z.sampleTime, 49152.0);
    EXPECT_EQ(z.hostTime, anchor + 3 * period);
    EXPECT_EQ(z.seed, 1u);
    EXPECT_EQ(zero(h).sampleTime, 49152.0);  // the fourth period has not begun
}

TEST(ZeroTimeStamp, ANewRunAnchorsAfresh) {
    DriverHarness h;
    ASSERT_EQ(h.table().StartIO(h.ref(), kDevice, 1), 0);
    advancePeriods(h, 2.5);
    // These two calls take the stamp to 32768, so that the restart has something to reset.
    zero(h);
    zero(h);
    ASSERT_EQ(h.table().StopIO(h.ref(), kDevice, 1), 0);
    // Time that passes while the device is stopped must not count towards the next run, which
    // starts at 0 from the clock's value at StartIO.
    advancePeriods(h, 10);
    const auto restart = static_cast<std::uint64_t>(h.clock.now().time_since_epoch().count());
    ASSERT_EQ(h.table().StartIO(h.ref(), kDevice, 1), 0);
    const auto z = zero(h);
    EXPECT_EQ(z.sampleTime, 0.0);
    EXPECT_EQ(z.hostTime, restart);
}

TEST(IOCounting, StopsMatchStartsAndTheLastStopReleasesTheRing) {
    DriverHarness h;
    EXPECT_EQ(h.table().StopIO(h.ref(), kDevice, 1), SORVEN_AUDIO_ERROR_ILLEGAL_OPERATION);
    // ringIsClear has three answers: no value when there is no ring, true for a ring of silence
    // and false once it holds samples.
    EXPECT_EQ(h.device().ringIsClear(), std::nullopt);
    EXPECT_EQ(h.table().StartIO(h.ref(), kDevice, 1), 0);
    EXPECT_EQ(h.device().ringIsClear(), true);
    EXPECT_EQ(h.table().StartIO(h.ref(), kDevice, 1), 0);
    EXPECT_EQ(h.table().StopIO(h.ref(), kDevice, 1), 0);
    // One start is still open, so the ring must survive the first of the two stops.
    EXPECT_TRUE(h.device().ringIsClear().has_value());
    EXPECT_EQ(h.table().StopIO(h.ref(), kDevice, 1), 0);
    EXPECT_EQ(h.device().ringIsClear(), std::nullopt);
    // The count stays at zero after balanced calls instead of going below it, so one stop too many
    // is refused again.
    EXPECT_EQ(h.table().StopIO(h.ref(), kDevice, 1), SORVEN_AUDIO_ERROR_ILLEGAL_OPERATION);
}

// Each test gets a fresh harness with one start already made, so it begins with a silent ring, and
// a single StopIO releases that ring.
class Transfer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(h.table().StartIO(h.ref(), kDevice, 1), 0); }
    DriverHarness h;
};

TEST_F(Transfer, AWriteOverTheRingsEndComesBackInOrder) {
    auto written = ramp(512);
    ASSERT_EQ(h.write(written, 16000), 0);
    // The 384 at 16000..16383 and the 128 at 0..127; -384 is 16000 in the ring.
    EXPECT_EQ(h.read(384, -384), ramp(384));
    // Ring position 0 holds the 385th sample, since the first 384 filled the ring up to its end.
    EXPECT_EQ(h.read(128, 0), ramp(128, 385));
    auto later = ramp(512, 1000);
    // 16512 is position 128, right behind the earlier samples, so nothing is overwritten. It also
    // moves the last write on, so that the read at 16000 is exactly 512 frames behind and is
    // allowed.
    ASSERT_EQ(h.write(later, 16512), 0);
    EXPECT_EQ(h.read(512, 16000), ramp(512));
}

TEST_F(Transfer, TimesOneRingApartAddressTheSamePosition) {
    auto written = ramp(4);
    // 16389 is 16384 + 5, so the samples land at position 5.
    ASSERT_EQ(h.write(written, 16389), 0);
    EXPECT_EQ(h.read(4, 5), ramp(4));
}

TEST_F(Transfer, VolumesScaleTheHostsBufferAndWhatIsRead) {
    ASSERT_EQ(h.set<float>(kOutputVolume, fourCC("lcsv"), 0.5f), 0);
    auto written = ramp(8);
    ASSERT_EQ(h.write(written, 1000), 0);
    // Halves and quarters of small whole numbers are exact in a float, which is why equality works
    // here.
    const std::vector<float> halved{0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f};
    EXPECT_EQ(written, halved);  // the host's own buffer, scaled in place
    EXPECT_EQ(h.read(8, 0 - 16384 + 1000), halved);
    ASSERT_EQ(h.set<float>(kInputVolume, fourCC("lcsv"), 0.5f), 0);
    const std::vector<float> quartered{0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
    // The ring still holds the halved samples, as a read neither removes nor rescales them. The
    // input volume is applied to the copy handed out: 0.5 becomes 0.25.
    EXPECT_EQ(h.read(8, 1000 - 16384), quartered);
}

TEST_F(Transfer, AMutedWriteWipesTheRingAndLeavesTheHostAlone) {
    auto written = ramp(64);
    ASSERT_EQ(h.write(written, 300), 0);
    EXPECT_EQ(h.device().ringIsClear(), false);
    ASSERT_EQ(h.set<std::uint32_t>(kOutputMute, fourCC("bcvl"), 1), 0);
    auto muted = ramp(64, 50);
    ASSERT_EQ(h.write(muted, 5000), 0);
    EXPECT_EQ(muted, ramp(64, 50));
    // The muted write at 5000 does not count as the last write, so the time stays at that of the
    // unmuted one.
    EXPECT_EQ(h.device().lastOutputSampleTime(), 300.0);
    EXPECT_EQ(h.device().ringIsClear(), true);
    ASSERT_EQ(h.write(muted, 6000), 0);  // finds the ring clear
    EXPECT_EQ(h.device().ringIsClear(), true);
    // This time is far enough behind 300 to be read, so the zeros come from the wiped ring and not
    // from the catch-up rule.
    EXPECT_EQ(h.read(64, 300 - 16384), std::vector<float>(64, 0.0f));
}

TEST_F(Transfer, AMutedReadGivesSilenceAndWipesTheRingWhateverTheTimes) {
    auto written = ramp(64);
    ASSERT_EQ(h.write(written, 10000), 0);
    ASSERT_EQ(h.set<std::uint32_t>(kInputMute, fourCC("bcvl"), 1), 0);
    EXPECT_EQ(h.read(64, 10000 - 16384), std::vector<float>(64, 0.0f));
    EXPECT_EQ(h.device().ringIsClear(), true);
    ASSERT_EQ(h.set<std::uint32_t>(kInputMute, fourCC("bcvl"), 0), 0);
    // With the mute off again at the same time, the samples would come back if the muted read had
    // only covered them up.
    EXPECT_EQ(h.read(64, 10000 - 16384), std::vector<float>(64, 0.0f));  // wiped, not hidden
}

TEST_F(Transfer, AReaderLessThanOneBufferBehindGetsSilenceAndWipes) {
    auto written = ramp(512);
    ASSERT_EQ(h.write(written, 1000), 0);
    // One frame too late: 489 + 512 is 1001, past the last write at 1000.
    EXPECT_EQ(h.read(512, 489), std::vector<float>(512, 0.0f));
    EXPECT_EQ(h.device().ringIsClear(), true);
    // Written again because the read above wiped the ring. The second write then moves the last
    // write to 1512, and 1000 + 512 just meets it.
    ASSERT_EQ(h.write(written, 1000), 0);
    auto next = ramp(512, 600);
    ASSERT_EQ(h.write(next, 1512), 0);
    EXPECT_EQ(h.read(512, 1000), ramp(512));  // exactly one buffer behind is read
}

TEST_F(Transfer, WithoutARingTheVolumeStillAppliesAndTheTimeIsKept) {
    // Undoes the start made in SetUp, which releases the ring; the write below still returns 0.
    ASSERT_EQ(h.table().StopIO(h.ref(), kDevice, 1), 0);
    ASSERT_EQ(h.set<float>(kOutputVolume, fourCC("lcsv"), 0.5f), 0);
    std::vector<float> buffer{2.0f, 4.0f};
    ASSERT_EQ(h.write(buffer, 777), 0);
    EXPECT_EQ(buffer, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(h.device().lastOutputSampleTime(), 777.0);
    // The time survives a new start, whose ring is fresh and silent.
    ASSERT_EQ(h.table().StartIO(h.ref(), kDevice, 1), 0);
    EXPECT_EQ(h.device().lastOutputSampleTime(), 777.0);
    // Time 0 is well behind 777, so this read is allowed and shows what the new ring holds.
    EXPECT_EQ(h.read(2, 0), std::vector<float>(2, 0.0f));
}

TEST_F(Transfer, EitherStreamTakesEitherOperation) {
    auto written = ramp(16);
    // The operation decides whether samples go into the ring or come out of it. The stream only
    // has to be one of the two that exist.
    ASSERT_EQ(h.io(SORVEN_AUDIO_IO_WRITE_MIX, written, 2000, kInputStream), 0);
    std::vector<float> back(16);
    ASSERT_EQ(h.io(SORVEN_AUDIO_IO_READ_INPUT, back, 2000 - 16384, kOutputStream), 0);
    EXPECT_EQ(back, ramp(16));
}

TEST_F(Transfer, ResultCodesAndWillDo) {
    std::vector<float> buffer(16, 1.0f);
    // Covers objects that are not streams, the two free identifiers and one far outside the range.
    // 0 is left out because io replaces it.
    for (std::uint32_t stream : {1u, 2u, 3u, 5u, 6u, 7u, 9u, 10u, 99u})
        EXPECT_EQ(h.io(SORVEN_AUDIO_IO_WRITE_MIX, buffer, 0, stream), SORVEN_AUDIO_ERROR_BAD_STREAM) << stream;
    SorvenAudioIOCycleInfo cycle{};
    EXPECT_EQ(h.table().DoIOOperation(h.ref(), kDevice, kOutputStream, 1, SORVEN_AUDIO_IO_WRITE_MIX, 16, &cycle,
                                      nullptr, nullptr),
              SORVEN_AUDIO_ERROR_BAD_OBJECT);
    // A valid stream, buffer and cycle, so the unknown operation is the only cause.
    EXPECT_EQ(h.io(fourCC("mixo"), buffer, 0), SORVEN_AUDIO_ERROR_ILLEGAL_OPERATION);
    EXPECT_EQ(h.table().DoIOOperation(h.ref(), kDevice, kOutputStream, 1, SORVEN_AUDIO_IO_WRITE_MIX, 16, nullptr,
                                      buffer.data(), nullptr),
              -EINVAL);
    EXPECT_EQ(h.table().DoIOOperation(h.ref(), kInputStream, kOutputStream, 1, SORVEN_AUDIO_IO_WRITE_MIX, 16, &cycle,
                                      buffer.data(), nullptr),
              SORVEN_AUDIO_ERROR_BAD_DEVICE);
    // None of the refused calls may have touched the host's samples.
    EXPECT_EQ(buffer, std::vector<float>(16, 1.0f));

    for (auto [operation, expected] :
         {std::pair{SORVEN_AUDIO_IO_READ_INPUT, true}, std::pair{SORVEN_AUDIO_IO_WRITE_MIX, true},
          std::pair{fourCC("mixo"), false}, std::pair{0u, false}}) {
        // Starts as the opposite of the expected answer, so an entry that does not write it fails.
        // The result is 0 and inPlace is true even for operations the device will not do.
        bool willDo = !expected, inPlace = false;
        EXPECT_EQ(h.table().WillDoIOOperation(h.ref(), kDevice, 1, operation, &willDo, &inPlace), 0);
        EXPECT_EQ(willDo, expected) << plugin::fourCCText(operation);
        EXPECT_TRUE(inPlace);
    }
}

TEST_F(Transfer, HostileSampleTimesAndFrameCountsStayInsideTheRing) {
    // Under the sanitizer preset any access outside the ring or the host's
    // buffer is reported; here the answers are checked as well.
    const double inf = std::numeric_limits<double>::infinity();
    // -1 and -512 check that negative times wrap into the ring. 9.3e18 is just beyond the range of
    // a signed 64-bit integer, so converting such a time without a check would be undefined.
    const double times[] = {-1.0, -512.0, -1e12, -9.3e18, 9.3e18, 1e300, -1e300, inf, -inf, std::nan("")};
    // Nothing, one frame, one below, at and above the ring's size, and 50000, which is more than
    // three rings.
    const std::uint32_t counts[] = {0, 1, 16383, 16384, 16385, 50000};
    std::vector<float> buffer(50000, 0.25f);
    for (double time : times)
        for (std::uint32_t count : counts) {
            SorvenAudioIOCycleInfo cycle{};
            cycle.outputTime.sampleTime = time;
            // Puts the reader exactly one buffer behind the write, the closest it may be, so that
            // finite times are aimed at the copying code rather than the catch-up wipe.
            cycle.inputTime.sampleTime = time - count;
            for (auto operation : {SORVEN_AUDIO_IO_WRITE_MIX, SORVEN_AUDIO_IO_READ_INPUT})
                ASSERT_EQ(h.table().DoIOOperation(h.ref(), kDevice, kOutputStream, 1, operation, count, &cycle,
                                                  buffer.data(), nullptr),
                          0);
        }
    // A write far past the ring, then a read of more than the ring: one
    // ring-full of what was written, then zeros.
    std::vector<float> big(40000, 0.75f);
    ASSERT_EQ(h.write(big, 1e12), 0);
    std::vector<float> back(40000, -1.0f);
    ASSERT_EQ(h.io(SORVEN_AUDIO_IO_READ_INPUT, back, 1e12 - 40000), 0);
    // Every written sample is the same, so the check holds wherever in the ring the kept samples
    // begin.
    for (std::size_t i = 0; i < 16384; ++i) ASSERT_EQ(back[i], 0.75f) << i;
    for (std::size_t i = 16384; i < back.size(); ++i) ASSERT_EQ(back[i], 0.0f) << i;
    // A time that is not a number never reads: silence, and a wiped ring.
    std::vector<float> nanRead(8, -1.0f);
    // Each ordered comparison with a NaN is false, so the catch-up rule must be worded so that
    // false leads to silence and not to a read.
    ASSERT_EQ(h.io(SORVEN_AUDIO_IO_READ_INPUT, nanRead, std::nan("")), 0);
    EXPECT_EQ(nanRead, std::vector<float>(8, 0.0f));
}

TEST(DeviceWithoutControls, TransfersDoNothing) {
    sorven::test::configureConstantsForTests();
    VirtualClock clock;
    HostTime hostTime(clock, HostTimebase{1, 1});
    ObjectRegistry registry;
    // Built by hand because the driver would register the controls as well. 22675.7 is the host
    // ticks per frame, 1e9 / 44100 rounded.
    auto& device = registry.put(std::make_unique<Device>(Device::Setup{registry, hostTime, 22675.7, 1, std::nullopt}));
    registry.put(std::make_unique<Stream>(AudioObjectIdentifier::streamInput, 1));
    registry.put(std::make_unique<Stream>(AudioObjectIdentifier::streamOutput, 1));
    ASSERT_EQ(device.startIO(), 0);
    SorvenAudioIOCycleInfo cycle{};
    cycle.outputTime.sampleTime = 100;
    // Behind the initial last write time of 0 by far more than 8 frames, so the catch-up rule
    // cannot be what decides the read below.
    cycle.inputTime.sampleTime = -1000;
    auto buffer = ramp(8);
    EXPECT_EQ(device.doIOOperation(kOutputStream, SORVEN_AUDIO_IO_WRITE_MIX, 8, &cycle, buffer.data()), 0);
    // The write at 100 was not even noted as the last one, although it returned 0.
    EXPECT_EQ(device.lastOutputSampleTime(), 0.0);
    EXPECT_EQ(device.ringIsClear(), true);
    EXPECT_EQ(device.doIOOperation(kInputStream, SORVEN_AUDIO_IO_READ_INPUT, 8, &cycle, buffer.data()), 0);
    // The read neither copied from the ring nor filled in silence: the host's buffer is as it was.
    EXPECT_EQ(buffer, ramp(8));
    // A mute control alone is not enough: both of a side's controls are needed.
    struct Silent : PropertyNotifier {
        // A mute control needs somewhere to report changes; this test has no use for the reports.
        void propertiesChanged(AudioObjectIdentifier, std::span<const SorvenPropertyAddress>) const override {}
    } notifier;
    // Added while the device runs, with the output volume still missing, so the next write must go
    // on doing nothing.
    registry.put(std::make_unique<MuteControl>(AudioObjectIdentifier::muteOutputMaster, notifier));
    EXPECT_EQ(device.doIOOperation(kOutputStream, SORVEN_AUDIO_IO_WRITE_MIX, 8, &cycle, buffer.data()), 0);
    EXPECT_EQ(device.ringIsClear(), true);
    EXPECT_EQ(device.stopIO(), 0);
}

}  // namespace
}  // namespace sorven::audio::test
