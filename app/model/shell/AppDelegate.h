// The application's delegate: builds nothing itself, but starts the
// application's services in their fixed order once launching has finished,
// answers a reopen, sends the last event at termination, and takes every URL
// the application is asked to open: a project package is opened after the
// open project is saved, any other link goes to the deep-link handler, and a
// link that arrives while launching is parked until the main window shows.
//
// Each launch step is a service of the environment, so the order can be
// shown with recording stand-ins; the Qt shell (ShellApplication) passes the
// real ones. An empty step is skipped, so a stand-in sets only what it checks.
//
// Main loop only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/shell/Dialogs.h"
#include "app/model/shell/FirstLaunch.h"

namespace sorven::shell {

class AppDelegate {
public:
    struct Environment {
        // 1 to 13, in order.
        std::function<void()> setUpLogging;
        std::function<void()> startCrashReporting;
        std::function<void()> watchCameraHistory;
        std::function<void()> startSoftwareUpdates;
        std::function<void()> bindRecordingGate;
        std::function<void()> setBitrateMarks;
        std::function<void()> hideDebugMenu;
        std::function<void()> setToggleMarks;
        std::function<void()> startServerLinks;
        std::function<void()> refreshUserProfile;
        std::function<void()> sendAppStart;
        std::function<void()> updateLogUserID;
        std::function<void()> showMainWindow;
        // 15: a link parked during launch.
        std::function<void(const std::string& url)> handleDeepLink;
        // 16.
        std::function<void()> setUpStatusItem;
        // 17 and 18 read the stored version before 19 replaces it.
        std::function<std::optional<std::string>()> lastLaunchedVersion;
        std::string currentVersion;
        // Answers, on the main loop, whether an account token is stored:
        // the keychain is read off the main loop.
        std::function<void(std::function<void(bool)>)> hasAccessToken;
        std::function<void(bool registerPage)> showSignIn;
        // Answers, on the main loop, whether this machine runs the vision
        // features in real time.
        std::function<void(std::function<void(bool)>)> evaluateVisionCapability;
        std::function<void(const std::string& version)> storeLaunchedVersion;
        // 20.
        std::function<void()> holdProcessActivity;
        // Last: whether the virtual camera's and microphone's hosts are
        // there, which the user is told once when they are not.
        std::function<void()> checkVirtualDevices;

        // Termination: "app_end", then the analytics queue is flushed.
        std::function<void()> sendAppEnd;
        // Reopen: the first window, brought forward (and made key when none was visible).
        std::function<bool()> hasWindows;
        std::function<void(bool makeKey)> raiseFirstWindow;

        // URLs.
        std::function<bool(std::string_view url)> isProjectPackage;
        std::function<void(std::string_view url)> saveAndOpenProject;
        Dialogs* dialogs = nullptr;
        // Opens a page of the support site in the user's browser.
        std::function<void(const std::string& path)> openSupportPage;
    };

    static constexpr const char* systemRequirementsTitle = "System Requirements";
    static constexpr const char* systemRequirementsMessage =
        "Sorven is optimized for computers that can run person segmentation and face tracking in real time. "
        "You might experience slower performance during real-time playback and editing.";

    explicit AppDelegate(Environment environment);

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Only the first URL counts.
    void openURLs(const std::vector<std::string>& urls);

    bool didFinishLaunching() const { return didFinishLaunching_; }
    const std::optional<std::string>& pendingDeepLinkURL() const { return pendingDeepLinkURL_; }

private:
    void showSystemRequirements();

    Environment environment_;
    std::optional<std::string> pendingDeepLinkURL_;
    bool didFinishLaunching_ = false;
    // Answers that come later find the delegate gone through this.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace sorven::shell
