/*
 * Carries the application from launch to termination by calling the callbacks of one environment.
 * Launch runs its steps in a row, hands on a parked link once the window step is done, then asks
 * for the access token; that answer may lead on to sign-in and the capability check. Opened URLs
 * take a path of their own, where the launched flag decides whether a link goes to the handler or
 * waits in the single pending slot.
 */
#include "app/model/shell/AppDelegate.h"

#include "app/model/shell/SupportSite.h"
#include "kit/platform/Check.h"

namespace sorven::shell {

namespace {
// Calling an empty std::function throws, so optional steps go through this test.
void run(const std::function<void()>& step) {
    if (step) step();
}
}  // namespace

AppDelegate::AppDelegate(Environment environment) : environment_(std::move(environment)) {
    const auto& e = environment_;
    // These are called later without a test of their own, so they have to be present from the
    // start; the other callbacks are tested where they are used.
    SORVEN_CHECK(e.lastLaunchedVersion && e.hasAccessToken && e.evaluateVisionCapability && e.storeLaunchedVersion &&
                 e.isProjectPackage && e.saveAndOpenProject && e.handleDeepLink && e.dialogs);
}

void AppDelegate::applicationDidFinishLaunching() {
    const auto& e = environment_;
    run(e.setUpLogging);
    run(e.startCrashReporting);
    run(e.watchCameraHistory);
    run(e.startSoftwareUpdates);
    run(e.bindRecordingGate);
    run(e.setBitrateMarks);
    run(e.hideDebugMenu);
    run(e.setToggleMarks);
    run(e.startServerLinks);
    run(e.refreshUserProfile);
    run(e.sendAppStart);
    run(e.updateLogUserID);
    run(e.showMainWindow);
    // Set after the window step and before the parked link goes out, so a link that arrives from
    // here on is handled directly instead of being parked.
    didFinishLaunching_ = true;
    // Kept, as the link was handed on; a later link replaces nothing here.
    if (pendingDeepLinkURL_) e.handleDeepLink(*pendingDeepLinkURL_);
    run(e.setUpStatusItem);

    // The stored version is read before it is replaced; what it decides
    // waits for the keychain's answer.
    e.hasAccessToken(
        [this, alive = std::weak_ptr<int>(lifetime_), last = e.lastLaunchedVersion()](bool hasAccessToken) {
            // The token dies with the delegate, so it is tested before any member is touched.
            if (alive.expired()) return;
            const auto& e = environment_;
            const auto plan = FirstLaunch::decide(last, e.currentVersion, hasAccessToken);
            if (plan.account != FirstLaunch::Account::none && e.showSignIn)
                e.showSignIn(plan.account == FirstLaunch::Account::signUp);
            if (plan.checkSystemRequirements)
                e.evaluateVisionCapability([this](bool capable) {
                    if (!capable) showSystemRequirements();
                });
        });
    e.storeLaunchedVersion(e.currentVersion);
    run(e.holdProcessActivity);
    run(e.checkVirtualDevices);
}

void AppDelegate::showSystemRequirements() {
    const auto& e = environment_;
    DialogChoice learnMore{"Learn More", DialogChoice::Role::normal, [open = e.openSupportPage] {
                               if (open) open(SupportSite::systemRequirementsPath);
                           }};
    e.dialogs->show(DialogMessage{systemRequirementsTitle, systemRequirementsMessage, {learnMore, DialogChoice::ok()}});
}

void AppDelegate::applicationWillTerminate() { run(environment_.sendAppEnd); }

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!environment_.hasWindows || !environment_.hasWindows()) return true;
    // The flag is inverted: with no visible window the callback gets true and makes the raised
    // window key.
    if (environment_.raiseFirstWindow) environment_.raiseFirstWindow(!hasVisibleWindows);
    return true;
}

void AppDelegate::openURLs(const std::vector<std::string>& urls) {
    if (urls.empty()) return;
    const std::string& url = urls.front();
    // Packages are never parked: saving and opening need no window.
    if (environment_.isProjectPackage(url)) {
        environment_.saveAndOpenProject(url);
    } else if (didFinishLaunching_) {
        environment_.handleDeepLink(url);
    } else {
        // There is one slot: if links A and B both arrive during launch, B overwrites A and only B
        // is handed on.
        pendingDeepLinkURL_ = url;
    }
}

}  // namespace sorven::shell
