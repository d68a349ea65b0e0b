// The application menu's states and commands. While a recording runs, every
// item that would change the project, the library location or the
// recording bit rate is disabled; the bit-rate items carry the check mark of
// the chosen rate; the grid, watermark and always-on-top items take their
// marks from the settings once, then only their own clicks flip them.
//
// Commands that belong to windows not built yet (about, preferences, the
// library location, the debug window, and what the main screen carries out)
// do nothing here.
//
// Main loop only. The recording gate holds itself weakly.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/shared/MainThread.h"
#include "app/model/shell/Dialogs.h"
#include "app/model/shell/MenuItem.h"
#include "app/model/shell/ProjectOpener.h"
#include "kit/core/RecordingStatus.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven::shell {

// The menu items the shell drives, in the order it holds them.
struct MenuItems {
    MenuItem* menuCheckForUpdates = nullptr;
    MenuItem* menuLibraryLocation = nullptr;
    MenuItem* menuBitrateLow = nullptr;
    MenuItem* menuBitrateMedium = nullptr;
    MenuItem* menuBitrateHigh = nullptr;
    MenuItem* menuNewProject = nullptr;
    MenuItem* menuOpen = nullptr;
    MenuItem* menuFileExportTimeline = nullptr;
    MenuItem* menuCameraGrid = nullptr;
    MenuItem* menuWatermark = nullptr;
    MenuItem* menuDeleteAllScenes = nullptr;
    MenuItem* menuTimelineExportTimeline = nullptr;
    MenuItem* menuDeleteAllClips = nullptr;
    MenuItem* menuAlwaysOnTop = nullptr;
    MenuItem* menuDebug = nullptr;
    MenuItem* menuCopyDebugInfo = nullptr;

    // The items a recording disables, in the order they are set.
    std::vector<MenuItem*> recordingGated() const;
    bool complete() const;
};

class ApplicationMenu : public std::enable_shared_from_this<ApplicationMenu> {
public:
    struct Environment {
        MenuItems items;
        Dialogs* dialogs = nullptr;
        ProjectOpener* projects = nullptr;
        Executor* main = nullptr;
        // Whether a recording runs now.
        std::function<bool()> isRecording;
        // Makes a new empty project current.
        std::function<void()> makeNewProject;
        // Asks for a project folder, starting in the library; nothing when
        // the user cancels. The answer comes on the main loop.
        std::function<void(std::function<void(std::optional<std::filesystem::path>)>)> chooseProjectFolder;
        std::function<void()> raiseMainWindow;
        std::function<void(bool floating)> setMainWindowFloating;
        // After the floating item switched the window: the main screen keeps the setting.
        std::function<void()> floatingModeToggled;
        // Opens a page of the support site in the user's browser.
        std::function<void(const std::string& path)> openSupportPage;
        // Copies the hardware report; the completion gets an error text, empty on success.
        std::function<void(std::function<void(std::string)>)> copyDebugInfo;
    };

    explicit ApplicationMenu(Environment environment);

    // Launch: the gate, the bit-rate marks, the hidden debug item, the toggle marks.
    // Follows the recording status (after each value is stored) from now on.
    void bindRecordingGate(const AnyPublisher<std::optional<RecordingStatus>>& recordingStatus);
    void setBitrateMarks();
    void hideDebugItem();
    void setToggleMarks();

    void bitrateItemClicked(MenuItem* sender);
    void newProjectClicked();
    void openClicked();
    void cameraGridClicked(MenuItem* sender);
    void watermarkClicked(MenuItem* sender);
    void alwaysOnTopClicked(MenuItem* sender);
    void helpClicked();
    void systemRequirementsClicked();
    void copyDebugInfoClicked();

private:
    void applyRecordingGate();

    Environment environment_;
    MainThread mainThread_;
    Cancellable recordingGate_;
};

}  // namespace sorven::shell
