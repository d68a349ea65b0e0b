// Whether vision analysis runs on this machine. The analysis runs on the CPU,
// so what decides is whether the CPU can afford it next to the live path:
// both models must be present, and the analysis at the rates the managers run
// it (the person mask on every picture, faces at most four times a second)
// must cost at most half the 33 ms frame budget a picture. That cost is
// measured once per launch by a calibration run on a 1920x1080 picture, on a
// thread of its own; the user's "forceCapableGPU" setting forces the answer
// either way and skips the calibration. The outcome is logged once.
//
// Until the calibration has finished the answer is "no": `isVisionCapable`
// never waits (the main loop and the capture queues ask it per picture), and
// callers that need the settled answer off the main loop (the one-shot
// analyses of recorded pictures) ask `awaitVisionCapable`.
//
// Any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/platform/Clock.h"
#include "kit/platform/ConditionVariable.h"
#include "kit/platform/reactive/Published.h"

namespace sorven::vision {

// The answer now; false while the calibration runs. Starts the shared gate's
// calibration when nothing has yet. Never waits.
bool isVisionCapable();
// The settled answer: waits for the shared gate's calibration, except on the
// main loop, where it answers like `isVisionCapable`.
bool awaitVisionCapable();
// Starts the shared gate's calibration now rather than on the first question;
// returns at once. For the engine's start-up.
void startVisionCalibration();

// A forced answer for the whole process (tests and diagnostic tools), above
// the gate and the setting; nothing returns to the gate.
void forceVisionCapable(std::optional<bool> forced);

class VisionGate {
public:
    static constexpr int calibrationWidth = 1920;
    static constexpr int calibrationHeight = 1080;
    static constexpr int picturesPerSecond = 30;
    static constexpr int faceRequestsPerSecond = 4;
    // Half of the 33 ms a picture of the live path has.
    static constexpr Duration pictureBudget = std::chrono::microseconds(16500);

    // What one run of each analysis cost on the calibration picture.
    struct Calibration {
        Duration mask{};
        Duration faces{};
        // The cost a picture at the managers' rates.
        Duration perPicture() const { return mask + faces * faceRequestsPerSecond / picturesPerSecond; }
    };

    struct Outcome {
        bool capable = false;
        // One line for the log and the tools.
        std::string reason;
        // Only when the calibration ran and measured.
        std::optional<Calibration> calibration;
    };

    // What the gate reads of the process; tests give their own.
    struct Environment {
        // The "forceCapableGPU" setting.
        std::function<std::optional<bool>()> forced;
        // The model files that are missing, with where they were looked for;
        // empty when both are present.
        std::function<std::vector<std::string>()> missingModels;
        // Measures the analysis once (on the gate's thread); nothing, with
        // the reason in `error`, when it cannot run.
        std::function<std::optional<Calibration>(std::string& error)> calibrate;

        // The setting, the models folder and a real run of the models.
        static Environment standard();
    };

    // The process's gate, made on first use and never destroyed.
    static VisionGate& shared();

    explicit VisionGate(Environment environment);
    ~VisionGate();
    VisionGate(const VisionGate&) = delete;
    VisionGate& operator=(const VisionGate&) = delete;

    // Decides on the forced setting at once; otherwise starts the model check
    // and the calibration on the gate's thread. Only the first call does
    // anything; returns at once.
    void start();
    // The outcome, once decided.
    std::optional<Outcome> outcome() const { return outcome_.get(); }
    // The outcome's answer alone, without copying it; nothing until decided.
    std::optional<bool> isCapable() const;
    AnyPublisher<std::optional<Outcome>> outcomePublisher() const { return outcome_.publisher(); }
    // Starts the gate and waits for its outcome. Never on the main loop.
    Outcome waitForOutcome();
    // Starts the gate; on the main loop answers at once (false until
    // decided), elsewhere waits for the outcome's answer.
    bool awaitCapable();

    // The rule itself: the setting first, then the models, then the cost.
    static Outcome decide(std::optional<bool> forced, const std::vector<std::string>& missingModels,
                          const std::optional<Calibration>& calibration, const std::string& calibrationError);

private:
    void publish(Outcome outcome);

    Environment environment_;
    std::once_flag started_;
    // "co.sorven.VisionGate.calibration": runs the check and the calibration,
    // then ends.
    std::thread calibration_;
    Published<std::optional<Outcome>> outcome_{std::nullopt};
    // -1 until decided, then 0 or 1: read per picture.
    std::atomic<int> capable_{-1};
    mutable Mutex mutex_;
    ConditionVariable decided_;
    bool isDecided_ SORVEN_GUARDED_BY(mutex_) = false;
};

}  // namespace sorven::vision
