// The capability gate with the calibration's cost injected: the setting,
// the models and the measured cost decide, in that order; the outcome is
// logged once; callers asking before the calibration has finished get "no"
// on the main loop and the settled answer elsewhere.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "kit/compositing/vision/VisionGate.h"
#include "kit/core/Log.h"
#include "kit/platform/MainLoop.h"
#include "support/TestSupport.h"

namespace sorven::vision {
namespace {

using namespace std::chrono_literals;
using Calibration = VisionGate::Calibration;

Calibration cost(Duration mask, Duration faces) { return {mask, faces}; }

struct GateCase {
    const char* name;
    std::optional<bool> forced;
    std::vector<std::string> missing;
    std::optional<Calibration> calibration;  // nothing: the run fails
    bool capable;
    bool calibrates;
    const char* reasonHas;
};

class VisionGateTest : public ::testing::TestWithParam<GateCase> {
protected:
    static void SetUpTestSuite() { test::configureConstantsForTests(); }
};

TEST_P(VisionGateTest, DecidesOnTheSettingThenTheModelsThenTheCost) {
    const auto& c = GetParam();
    std::atomic<int> calibrations{0};
    std::mutex mutex;
    std::vector<std::string> logged;
    auto watch = Log::logs().sink([&](const Log::Entry& entry) {
        if (entry.message.starts_with("Vision analysis")) {
            std::lock_guard lock(mutex);
            logged.push_back(entry.message);
        }
    });
    VisionGate gate({[&] { return c.forced; }, [&] { return c.missing; },
                     [&](std::string& error) {
                         ++calibrations;
                         if (!c.calibration) error = "no network";
                         return c.calibration;
                     }});
    gate.start();
    if (c.forced) {
        // Nothing to measure: the answer is there at once.
        ASSERT_TRUE(gate.outcome());
    }
    const auto outcome = gate.waitForOutcome();
    gate.start();  // a second start measures nothing more

    EXPECT_EQ(outcome.capable, c.capable);
    EXPECT_EQ(gate.isCapable(), std::optional<bool>(c.capable));
    EXPECT_NE(outcome.reason.find(c.reasonHas), std::string::npos) << outcome.reason;
    EXPECT_EQ(calibrations.load(), c.calibrates ? 1 : 0);
    EXPECT_EQ(outcome.calibration.has_value(), c.calibrates && c.calibration.has_value());
    if (outcome.calibration) {
        EXPECT_EQ(outcome.calibration->perPicture(), c.calibration->perPicture());
    }

    std::lock_guard lock(mutex);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], std::string("Vision analysis ") + (c.capable ? "on: " : "off: ") + outcome.reason);
}

// This machine's quiet measurement (mask 8.6 ms, faces 20.2 ms) is about
// 11.3 ms a picture: the mask every picture, faces on 4 of 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisionGateTest,
    ::testing::Values(
        GateCase{"fits", {}, {}, cost(8600us, 20200us), true, true, "11.3 ms a picture"},
        GateCase{"exactlyTheBudget", {}, {}, cost(10500us, 45ms), true, true, "within the 16.5 ms budget"},
        GateCase{"overTheBudget", {}, {}, cost(14ms, 20ms), false, true, "over the 16.5 ms budget"},
        GateCase{"facesAloneTooSlow", {}, {}, cost(1ms, 130ms), false, true, "over the 16.5 ms budget"},
        GateCase{"modelsMissing", {}, {"/m/face.onnx"}, cost(1ms, 1ms), false, false, "models missing: /m/face.onnx"},
        GateCase{"calibrationFails", {}, {}, std::nullopt, false, true, "calibration failed: no network"},
        GateCase{"forcedOnWithoutModels", true, {"/m/face.onnx"}, cost(90ms, 90ms), true, false, "forced on"},
        GateCase{"forcedOffThoughItFits", false, {}, cost(1ms, 1ms), false, false, "forced off"}),
    [](const auto& info) { return std::string(info.param.name); });

// A calibration that waits for the test to let it finish.
struct HeldCalibration {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> running{false};

    VisionGate::Environment environment() {
        return {[] { return std::nullopt; }, [] { return std::vector<std::string>{}; },
                [this](std::string&) -> std::optional<Calibration> {
                    running = true;
                    released.wait();
                    return cost(5ms, 20ms);
                }};
    }
};

TEST(VisionGateWaitingTest, BeforeTheCalibrationEndsTheMainLoopHearsNoAndOthersWait) {
    test::configureConstantsForTests();
    HeldCalibration held;
    VisionGate gate(held.environment());
    EXPECT_FALSE(gate.isCapable());  // not even started

    // On the main loop the question is answered at once, and starts the gate.
    std::optional<bool> onMainLoop;
    MainLoop::shared().post([&] { onMainLoop = gate.awaitCapable(); });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return onMainLoop.has_value(); }, 10s));
    EXPECT_FALSE(*onMainLoop);
    ASSERT_TRUE(test::eventually([&] { return held.running.load(); }, 10s));
    EXPECT_FALSE(gate.outcome());

    // Elsewhere the caller waits for the settled answer.
    auto waiting = std::async(std::launch::async, [&] { return gate.awaitCapable(); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    held.release.set_value();
    EXPECT_TRUE(waiting.get());
    ASSERT_TRUE(gate.outcome());
    EXPECT_TRUE(gate.outcome()->capable);
}

TEST(VisionGateWaitingTest, SubscribersHearNothingThenTheOutcome) {
    test::configureConstantsForTests();
    HeldCalibration held;
    VisionGate gate(held.environment());
    std::mutex mutex;
    std::vector<std::optional<bool>> heard;
    auto subscription = gate.outcomePublisher().sink([&](const std::optional<VisionGate::Outcome>& outcome) {
        std::lock_guard lock(mutex);
        heard.push_back(outcome ? std::optional<bool>(outcome->capable) : std::nullopt);
    });
    gate.start();
    held.release.set_value();
    gate.waitForOutcome();
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, (std::vector<std::optional<bool>>{std::nullopt, true}));
}

}  // namespace
}  // namespace sorven::vision
