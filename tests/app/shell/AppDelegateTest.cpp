// The delegate's launch order, the first-launch table, where opened URLs go,
// and the one notice about missing virtual devices.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "app/model/shell/AppDelegate.h"
#include "app/model/shell/VirtualDevicesCheck.h"
#include "kit/link/transport/TransportError.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/reactive/Published.h"

namespace sorven::shell {
namespace {

using test::RecordedDialogs;

// Stands in for the world around the delegate: most hooks only append a name to `steps`, so a test
// can compare the whole launch as one ordered list. The hooks hold `this`, so a recorder has to
// stay where it is and outlive the delegate built from its environment.
struct LaunchRecorder {
    std::vector<std::string> steps;
    // Empty means that no version was ever launched here. The delegate both reads and overwrites
    // it through the hooks, so after a launch it holds what was stored.
    std::optional<std::string> storedVersion;
    bool hasToken = false;
    bool visionCapable = true;
    std::vector<std::string> opened;
    RecordedDialogs dialogs;

    // The answers are given inside the call that asks for them, so a launch has run to its end
    // when applicationDidFinishLaunching() returns and tests can read `steps` right after it.
    AppDelegate::Environment environment() {
        AppDelegate::Environment e;
        // Makes a hook that logs one fixed name. Only the pointer is kept, which is enough because
        // the names passed below are string literals.
        auto step = [this](const char* name) { return [this, name] { steps.push_back(name); }; };
        e.setUpLogging = step("logging");
        e.startCrashReporting = step("crash reporting");
        e.watchCameraHistory = step("camera history");
        e.startSoftwareUpdates = step("software updates");
        e.bindRecordingGate = step("recording gate");
        e.setBitrateMarks = step("bit-rate marks");
        e.hideDebugMenu = step("debug menu hidden");
        e.setToggleMarks = step("toggle marks");
        e.startServerLinks = step("server links");
        e.refreshUserProfile = step("user profile");
        e.sendAppStart = step("app_start");
        e.updateLogUserID = step("log user id");
        e.showMainWindow = step("main window");
        e.handleDeepLink = [this](const std::string& url) { steps.push_back("deep link " + url); };
        e.setUpStatusItem = step("status item");
        e.lastLaunchedVersion = [this] { return storedVersion; };
        e.currentVersion = "2.0";
        e.hasAccessToken = [this](std::function<void(bool)> answer) { answer(hasToken); };
        e.showSignIn = [this](bool signUp) { steps.push_back(signUp ? "sign-up page" : "sign-in page"); };
        // The step is logged before the answer is given, so whatever the delegate does with the
        // answer comes after it in `steps`.
        e.evaluateVisionCapability = [this](std::function<void(bool)> answer) {
            steps.push_back("vision capability");
            answer(visionCapable);
        };
        // Changes what lastLaunchedVersion answers from here on: a delegate that asked only after
        // storing would take a first launch for a repeated one.
        e.storeLaunchedVersion = [this](const std::string& v) {
            storedVersion = v;
            steps.push_back("version stored");
        };
        e.holdProcessActivity = step("process activity");
        e.checkVirtualDevices = step("virtual devices");
        e.sendAppEnd = step("app_end");
        e.isProjectPackage = [](std::string_view url) { return url.ends_with(".sorven"); };
        // Kept apart from `steps`, so a test can tell an opened package from a launch step. The
        // view is copied into a string because it need not outlive the call.
        e.saveAndOpenProject = [this](std::string_view url) { opened.emplace_back(url); };
        e.dialogs = &dialogs;
        e.openSupportPage = [this](const std::string& path) { steps.push_back("open " + path); };
        return e;
    }
};

// Links that come before the launch has finished wait in one place, where a later call replaces an
// earlier one. The stored version equals the current "2.0", so no first-launch steps mix into the
// order.
TEST(AppDelegateTest, LaunchRunsEveryStepInOrderAndHandsTheLastParkedLinkOnRightAfterTheWindow) {
    LaunchRecorder recorder;
    recorder.storedVersion = "2.0";
    AppDelegate delegate(recorder.environment());

    delegate.openURLs({"sorven://first"});
    delegate.openURLs({"sorven://scenePack?id=7", "sorven://ignored"});
    // A package is never parked: it opens at once, even while launching.
    delegate.openURLs({"/library/Early.sorven"});
    EXPECT_EQ(recorder.opened, std::vector<std::string>{"/library/Early.sorven"});
    // Neither the parked links nor the package may set off a launch step or reach the deep link
    // handler yet.
    EXPECT_TRUE(recorder.steps.empty());
    EXPECT_FALSE(delegate.didFinishLaunching());

    delegate.applicationDidFinishLaunching();
    // The link comes after "main window" and before "status item". "version stored" is expected
    // although the same version was stored already, so the store does not depend on a first
    // launch.
    const std::vector<std::string> expected{"logging",           "crash reporting",
                                            "camera history",    "software updates",
                                            "recording gate",    "bit-rate marks",
                                            "debug menu hidden", "toggle marks",
                                            "server links",      "user profile",
                                            "app_start",         "log user id",
                                            "main window",       "deep link sorven://scenePack?id=7",
                                            "status item",       "version stored",
                                            "process activity",  "virtual devices"};
    // Comparing whole lists also catches a step that runs twice or one that was added without a
    // place in this order.
    EXPECT_EQ(recorder.steps, expected);
    EXPECT_TRUE(delegate.didFinishLaunching());

    // Once launched, links go straight through.
    recorder.steps.clear();
    delegate.openURLs({"sorven://later"});
    EXPECT_EQ(recorder.steps, std::vector<std::string>{"deep link sorven://later"});

    recorder.steps.clear();
    delegate.applicationWillTerminate();
    EXPECT_EQ(recorder.steps, std::vector<std::string>{"app_end"});
}

// Each row is a launch of version "2.0" with its own recorder and delegate, so nothing carries
// over from one row to the next. The row tells what was stored, whether there is a token and
// whether the machine is capable.
TEST(AppDelegateTest, TheFirstLaunchOfAVersionShowsTheAccountWindowAndTheSystemRequirementsAsTheTableSays) {
    struct Case {
        std::optional<std::string> stored;
        bool token;
        bool capable;
        std::vector<std::string> firstLaunchSteps;  // between the status item and the version store
        bool systemRequirements;
    };
    // No stored version leads to the sign-up page, an older one without a token to the sign-in
    // page, and an older one with a token to neither. With "2.0" stored the capability is not even
    // asked for, so the last two rows expect no dialog although the machine is not capable.
    const std::vector<Case> cases{
        {std::nullopt, false, false, {"sign-up page", "vision capability"}, true},
        {std::nullopt, false, true, {"sign-up page", "vision capability"}, false},
        {"1.0", false, true, {"sign-in page", "vision capability"}, false},
        {"1.0", true, false, {"vision capability"}, true},
        {"2.0", false, false, {}, false},
        {"2.0", true, false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.stored ? *c.stored : "none") + (c.token ? " token" : " no token") +
                     (c.capable ? " capable" : " not capable"));
        LaunchRecorder recorder;
        recorder.storedVersion = c.stored;
        recorder.hasToken = c.token;
        recorder.visionCapable = c.capable;
        AppDelegate delegate(recorder.environment());
        delegate.applicationDidFinishLaunching();

        const auto& steps = recorder.steps;
        // One past the marker, so that "status item" itself stays out of the range. With "1.0"
        // stored and a token, the range holds just "vision capability".
        const auto from = std::find(steps.begin(), steps.end(), "status item") + 1;
        const auto to = std::find(steps.begin(), steps.end(), "version stored");
        EXPECT_EQ(std::vector<std::string>(from, to), c.firstLaunchSteps);
        EXPECT_EQ(recorder.storedVersion, "2.0");
        // Asserted rather than expected, because front() below needs a message to be there.
        ASSERT_EQ(recorder.dialogs.messages.size(), c.systemRequirements ? 1u : 0u);
        if (!c.systemRequirements) continue;
        const auto& dialog = recorder.dialogs.messages.front();
        EXPECT_EQ(dialog.title, "System Requirements");
        // The text names what the machine lacks, not somebody's hardware.
        EXPECT_NE(dialog.message.find("person segmentation and face tracking in real time"), std::string::npos);
        ASSERT_EQ(dialog.choices.size(), 2u);
        EXPECT_EQ(dialog.choices[0].title, "Learn More");
        EXPECT_EQ(dialog.choices[1].title, "Ok");
        // Pressing the button appends to recorder.steps, which may move its storage: `from` and
        // `to` must not be used after this.
        dialog.choices[0].action();
        EXPECT_EQ(recorder.steps.back(), "open /support/faqs#system-requirements");
    }
}

// The flag passed in says whether a window was visible, and the one handed to raiseFirstWindow is
// its opposite. The answer is true in all three calls, even when there is no window to raise.
TEST(AppDelegateTest, ReopenBringsTheFirstWindowForwardAndMakesItKeyOnlyWhenNoneWasVisible) {
    LaunchRecorder recorder;
    auto environment = recorder.environment();
    bool windows = false;
    std::vector<bool> raised;
    // Holds the local by reference, so setting `windows` later changes the answer of a delegate
    // that already exists.
    environment.hasWindows = [&] { return windows; };
    environment.raiseFirstWindow = [&](bool makeKey) { raised.push_back(makeKey); };
    AppDelegate delegate(std::move(environment));

    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_TRUE(raised.empty());
    windows = true;
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    // Two entries for three calls: the first call had no windows and raised nothing, the second
    // saw none visible and made the window key, the third only brought it forward.
    EXPECT_EQ(raised, (std::vector<bool>{true, false}));
}

// Runs the check on two virtual executors: the delay passes on the main one, the probes run on the
// worker, and the notice comes back to the main one. Nothing moves until the test advances or runs
// an executor, so each stage can be looked at alone.
TEST(VirtualDevicesCheckTest, AMissingDeviceIsNamedOnceAfterTheGraceTimeAndTheProbesRunOffTheMainLoop) {
    using namespace std::chrono_literals;
    struct Case {
        bool camera, microphone;
        std::vector<std::string> named;  // words the notice holds
        std::vector<std::string> notNamed;
    };
    // The words that must be absent matter as much as the others: a lone missing microphone may
    // not bring in "camera", which also rules out "sorven-camera-host". With both missing, one
    // notice names the two together.
    const std::vector<Case> cases{
        {true, true, {}, {}},
        {false, true, {"virtual camera", "sorven-camera-host"}, {"microphone", "sorven-audio-host"}},
        {true, false, {"virtual microphone", "sorven-audio-host"}, {"camera"}},
        {false, false, {"camera and microphone", "sorven-camera-host", "sorven-audio-host"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.camera ? "camera" : "no camera") + (c.microphone ? ", microphone" : ", none"));
        VirtualExecutor main, worker;
        std::vector<std::string> notices;
        int probes = 0;
        bool probedOnWorker = true;
        auto e = std::make_shared<VirtualDevicesCheck::Environment>();
        e->cameraPresent = [&, camera = c.camera] {
            ++probes;
            // Joined with the earlier result, so one probe on the wrong executor leaves this false
            // for good, whatever the next one does.
            probedOnWorker = probedOnWorker && worker.isCurrent();
            return camera;
        };
        e->microphonePresent = [&, microphone = c.microphone] {
            ++probes;
            probedOnWorker = probedOnWorker && worker.isCurrent();
            return microphone;
        };
        e->worker = &worker;
        e->main = &main;
        e->delay = 5s;
        e->notify = [&](const std::string& notice) {
            EXPECT_TRUE(main.isCurrent());
            notices.push_back(notice);
        };
        const auto following = VirtualDevicesCheck::start(e);

        // Four of the five seconds. The worker is run too, so a probe that had been posted too
        // early would show up in the count.
        main.advance(4s);
        worker.runPending();
        EXPECT_EQ(probes, 0) << "a host started beside the application gets its time";
        // The fifth second ends the delay. The worker then has to run before the main executor,
        // since the probes' answers are what the notice is made from.
        main.advance(1s);
        worker.runPending();
        main.runPending();
        EXPECT_EQ(probes, 2);
        EXPECT_TRUE(probedOnWorker);
        // An hour on both clocks shows that the check neither probes its way to a second notice
        // nor repeats the first.
        main.advance(1h);
        worker.advance(1h);
        ASSERT_EQ(notices.size(), c.camera && c.microphone ? 0u : 1u);
        // With both devices present there is no notice to index below.
        if (notices.empty()) continue;
        for (const auto& word : c.named) EXPECT_NE(notices[0].find(word), std::string::npos) << word;
        for (const auto& word : c.notNamed) EXPECT_EQ(notices[0].find(word), std::string::npos) << word;
    }
}

// The camera host may run, but a camera socket this application could not
// open gives it nothing: that is said, with the path and why, and the
// microphone's trouble beside it.
TEST(VirtualDevicesCheckTest, ACameraSocketThatCouldNotBeOpenedIsSaidWithItsPathAndWhy) {
    const std::string path = "/run/user/1000/sorven/co.sorven.socket";
    struct Case {
        std::error_code error;
        std::string words;
    };
    // The words follow from the error code. A folder that is not private is described by the
    // folder alone, here "/run/user/1000/sorven", while the rows about the socket itself carry the
    // full path. The last row looks only for the system's own words for the error.
    const std::vector<Case> cases{
        {std::make_error_code(std::errc::file_exists), "something else is at its socket's path " + path},
        {make_error_code(TransportError::socketDirectoryNotPrivate),
         "the folder of its socket /run/user/1000/sorven must be yours alone"},
        {make_error_code(TransportError::socketInUse), "another Sorven serves it at " + path},
        {make_error_code(TransportError::socketHeldByOther),
         "another program, not Sorven, listens at its socket's path " + path},
        {std::make_error_code(std::errc::permission_denied), "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.message());
        for (const bool microphone : {true, false}) {
            // The camera is passed as present: the socket trouble has to turn it off all the same.
            const auto notice =
                VirtualDevicesCheck::notice(true, microphone, VirtualDevicesCheck::CameraSocketTrouble{path, c.error});
            ASSERT_TRUE(notice);
            EXPECT_TRUE(notice->starts_with("The virtual camera is off: ")) << *notice;
            EXPECT_NE(notice->find(c.words), std::string::npos) << *notice;
            // Compares two truths, so it checks both ways: the audio host is named when the
            // microphone is missing and left out when it is there.
            EXPECT_EQ(notice->find("sorven-audio-host") != std::string::npos, !microphone) << *notice;
        }
    }
    // The same trouble once more, this time through start(). Both probes find their device, so the
    // single notice can come only from cameraSocketTrouble.
    const auto check = std::make_shared<VirtualDevicesCheck::Environment>();
    VirtualExecutor main, worker;
    std::vector<std::string> notices;
    check->cameraPresent = [] { return true; };
    check->microphonePresent = [] { return true; };
    check->cameraSocketTrouble = [&] {
        return std::optional(
            VirtualDevicesCheck::CameraSocketTrouble{path, std::make_error_code(std::errc::file_exists)});
    };
    check->worker = &worker;
    check->main = &main;
    check->notify = [&](const std::string& notice) { notices.push_back(notice); };
    check->delay = std::chrono::seconds(1);
    const auto following = VirtualDevicesCheck::start(check);
    main.advance(std::chrono::seconds(1));
    worker.runPending();
    main.runPending();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(path), std::string::npos) << notices[0];
}

// Both devices on a virtual clock: their presence as the publishers the
// application follows, and the notices the user got.
struct FollowedDevices {
    VirtualExecutor main, worker;
    // Both begin as present, so a test that changes nothing gets no notice from the first check.
    Published<bool> camera{true}, microphone{true};
    // What the first check's probes find, when not what is published.
    std::optional<bool> cameraProbe, microphoneProbe;
    std::vector<std::string> notices;
    // Declared last and so destroyed first, while the executors, the publishers and the notice
    // list that the hooks reach through `this` still exist.
    Cancellable following;

    explicit FollowedDevices(bool cameraSocketOpen = true) {
        using namespace std::chrono_literals;
        auto e = std::make_shared<VirtualDevicesCheck::Environment>();
        // Looked up when the probe runs, not when it is set up: a test can still choose the
        // override or publish a change after construction. Without an override the probe agrees
        // with the published value.
        e->cameraPresent = [this] { return cameraProbe.value_or(camera.get()); };
        e->microphonePresent = [this] { return microphoneProbe.value_or(microphone.get()); };
        if (!cameraSocketOpen)
            e->cameraSocketTrouble = [] {
                return std::optional(VirtualDevicesCheck::CameraSocketTrouble{
                    "/run/user/0/sorven/co.sorven.socket", std::make_error_code(std::errc::file_exists)});
            };
        // These publishers let the check go on after its first answer; the tests above leave them
        // unset.
        e->cameraPresence = camera.publisher();
        e->microphonePresence = microphone.publisher();
        e->worker = &worker;
        e->main = &main;
        e->delay = 5s;
        e->notify = [this](const std::string& notice) {
            EXPECT_TRUE(main.isCurrent());
            notices.push_back(notice);
        };
        following = VirtualDevicesCheck::start(e);
    }
    // One call carries a whole round: the main clock sets off what is due, the worker runs the
    // probes that were posted, and the main executor takes their answers. Without the last run a
    // notice would wait for the next call. With 0s it only runs what is due already.
    void settle(Duration time) {
        main.advance(time);
        worker.runPending();
        main.runPending();
    }
};

// Each device's host publishes it again when it restarts or PipeWire comes
// back: one that is back within the grace time is no news, one that stays
// away is, and so is its return after the user heard it was missing.
TEST(VirtualDevicesCheckTest, EachDeviceIsNamedWhenItStaysAwayAndAgainWhenItIsBack) {
    using namespace std::chrono_literals;
    for (const bool isCamera : {true, false}) {
        SCOPED_TRACE(isCamera ? "camera" : "microphone");
        FollowedDevices devices;
        auto& present = isCamera ? devices.camera : devices.microphone;
        // Gone before the first check, so the five seconds below are the check's own delay and its
        // probe already finds the device missing.
        present.set(false);
        devices.settle(5s);
        // The two functions read their flags in opposite ways: notice() takes which devices are
        // present, backNotice() which have returned. For the camera that is (false, true) here and
        // (true, false) below.
        const std::string missing = *VirtualDevicesCheck::notice(!isCamera, isCamera);
        const std::string back = *VirtualDevicesCheck::backNotice(isCamera, !isCamera);
        EXPECT_NE(missing.find(isCamera ? "The virtual camera is not available" : "The virtual microphone is not"),
                  std::string::npos);
        EXPECT_EQ(back,
                  isCamera ? "The virtual camera is available again." : "The virtual microphone is available again.");
        ASSERT_EQ(devices.notices, std::vector<std::string>{missing});

        // Its host started late; then it restarts within the grace time.
        present.set(true);
        // No time needs to pass: the other device is not away, so there is nothing to wait for.
        devices.settle(0s);
        EXPECT_EQ(devices.notices, (std::vector<std::string>{missing, back}));
        present.set(false);
        // Three seconds away is less than the five of grace, and the hour after the return shows
        // that the pending notice was dropped and not just late.
        devices.settle(3s);
        present.set(true);
        devices.settle(1h);
        EXPECT_EQ(devices.notices.size(), 2u);

        // It stays away, three times over: named once each time, and again
        // each time it is back.
        for (int round = 0; round < 3; ++round) {
            present.set(false);
            devices.settle(4s);
            // Each round adds two notices. In the first the count is 2 after four seconds, 3 after
            // five and 4 on the return; the third round ends at 8.
            EXPECT_EQ(devices.notices.size(), 2u + 2 * round);
            devices.settle(1s);
            // A device that stays away for another hour is not named a second time.
            devices.settle(1h);
            ASSERT_EQ(devices.notices.size(), 3u + 2 * round);
            EXPECT_EQ(devices.notices.back(), missing);
            present.set(true);
            devices.settle(0s);
            ASSERT_EQ(devices.notices.size(), 4u + 2 * round);
            EXPECT_EQ(devices.notices.back(), back);
        }
    }
}

// PipeWire restarting takes both devices with it, and one notice replaces
// the last: both are named in one notice when they stay away, and both
// again when they are back, the first back waiting for the other for the
// grace time at most.
TEST(VirtualDevicesCheckTest, DevicesAwayTogetherAreNamedTogether) {
    using namespace std::chrono_literals;
    FollowedDevices devices;
    // Gets the first check over with while both devices are there, so what follows tests the
    // following and not the probes.
    devices.settle(5s);
    ASSERT_TRUE(devices.notices.empty());
    const std::string bothMissing = *VirtualDevicesCheck::notice(false, false);
    const std::string bothBack = *VirtualDevicesCheck::backNotice(true, true);
    EXPECT_EQ(bothBack, "The virtual camera and microphone are available again.");

    // The microphone goes a moment after the camera: named with it.
    devices.camera.set(false);
    devices.settle(1s);
    devices.microphone.set(false);
    // Five seconds since the camera went but only four since the microphone did: the camera's
    // grace time decides, and the notice takes in whatever is away at that moment.
    devices.settle(4s);
    ASSERT_EQ(devices.notices, std::vector<std::string>{bothMissing});
    // Long enough for the microphone's own five seconds to run out as well, which must not bring a
    // notice of its own.
    devices.settle(1h);
    ASSERT_EQ(devices.notices.size(), 1u) << "named twice";
    // The camera host connects again two seconds before the audio host.
    devices.camera.set(true);
    devices.settle(2s);
    EXPECT_EQ(devices.notices.size(), 1u) << "the camera did not wait for the microphone";
    devices.microphone.set(true);
    // The second return ends the wait at once; the three seconds left of the camera's grace time
    // need not pass.
    devices.settle(0s);
    EXPECT_EQ(devices.notices, (std::vector<std::string>{bothMissing, bothBack}));
    devices.settle(1h);
    EXPECT_EQ(devices.notices.size(), 2u);

    // The microphone stays away: the camera is told back alone once it has
    // waited, the microphone when it comes.
    devices.camera.set(false);
    devices.microphone.set(false);
    devices.settle(5s);
    ASSERT_EQ(devices.notices.size(), 3u);
    EXPECT_EQ(devices.notices[2], bothMissing);
    devices.camera.set(true);
    devices.settle(4s);
    EXPECT_EQ(devices.notices.size(), 3u);
    // The fifth second since the camera's return ends its wait, so it is told back without the
    // microphone.
    devices.settle(1s);
    ASSERT_EQ(devices.notices.size(), 4u);
    EXPECT_EQ(devices.notices[3], *VirtualDevicesCheck::backNotice(true, false));
    devices.microphone.set(true);
    devices.settle(0s);
    ASSERT_EQ(devices.notices.size(), 5u);
    EXPECT_EQ(devices.notices[4], *VirtualDevicesCheck::backNotice(false, true));

    // The camera goes again while it waits for the microphone: it is not
    // told back.
    devices.camera.set(false);
    devices.microphone.set(false);
    devices.settle(5s);
    ASSERT_EQ(devices.notices.size(), 6u);
    devices.camera.set(true);
    devices.settle(2s);
    devices.camera.set(false);
    // The user was last told that the camera is missing and never that it was back, so going again
    // is no news either: the count stays at six even after an hour.
    devices.settle(1h);
    EXPECT_EQ(devices.notices.size(), 6u);
    devices.camera.set(true);
    devices.microphone.set(true);
    devices.settle(0s);
    ASSERT_EQ(devices.notices.size(), 7u);
    // The interrupted return left nothing behind: both devices are still counted as told missing
    // and are named back together.
    EXPECT_EQ(devices.notices[6], bothBack);
}

// What changes while the first check's probes run is followed from what
// they said; a camera whose socket could not be opened is off whatever its
// host does, and is not followed.
TEST(VirtualDevicesCheckTest, TheFirstCheckIsFollowedOnAndACameraWithoutItsSocketIsNot) {
    using namespace std::chrono_literals;
    {
        // The camera went just after its probe saw it: named once it has
        // stayed away for the grace time from then.
        FollowedDevices devices;
        // The probe says present while the published value is already false, as if the camera had
        // gone between the two.
        devices.cameraProbe = true;
        devices.camera.set(false);
        // Ends the first check, which believes the probe and stays silent. The camera's grace time
        // starts only now, so its notice is due ten seconds after the start and not five.
        devices.settle(5s);
        EXPECT_TRUE(devices.notices.empty());
        devices.settle(4s);
        EXPECT_TRUE(devices.notices.empty());
        devices.settle(1s);
        EXPECT_EQ(devices.notices, std::vector<std::string>{*VirtualDevicesCheck::notice(false, true)});
    }
    {
        // Both came just after their probes missed them.
        FollowedDevices devices;
        devices.cameraProbe = false;
        devices.microphoneProbe = false;
        // The first check reports both missing from the probes, then finds both published as
        // present. Nothing is left to wait for, so the return follows within the same call.
        devices.settle(5s);
        EXPECT_EQ(devices.notices, (std::vector<std::string>{*VirtualDevicesCheck::notice(false, false),
                                                             *VirtualDevicesCheck::backNotice(true, true)}));
    }
    {
        // Built with the socket trouble, so the first check gives its notice although both devices
        // are published as present.
        FollowedDevices devices(false);
        devices.settle(5s);
        ASSERT_EQ(devices.notices.size(), 1u);
        EXPECT_TRUE(devices.notices[0].starts_with("The virtual camera is off: ")) << devices.notices[0];
        // Away for an hour and back for an hour would give two notices for a camera that is
        // followed; here the count stays at one.
        devices.camera.set(false);
        devices.settle(1h);
        devices.camera.set(true);
        devices.settle(1h);
        EXPECT_EQ(devices.notices.size(), 1u);
        // The microphone still is.
        devices.microphone.set(false);
        devices.settle(5s);
        ASSERT_EQ(devices.notices.size(), 2u);
        // The camera counts as present in this notice: its socket trouble was told once and is not
        // repeated beside the microphone.
        EXPECT_EQ(devices.notices[1], *VirtualDevicesCheck::notice(true, false));
    }
}

}  // namespace
}  // namespace sorven::shell
