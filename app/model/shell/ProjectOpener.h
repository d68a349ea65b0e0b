// Opens a project package as the current project, the way every switch of
// project does: the open project is saved first (the switch goes on whatever
// the save's outcome), then the package is loaded. A package that does not
// load leaves the current project open, is logged with the length and the
// digest of its project file (never its text: errors go to the hosted log,
// and the file may be anything a package was made to hold) and is shown to
// the user as "Unable to open project".
//
// Main loop only; the save reports there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "app/model/shell/Dialogs.h"
#include "kit/timeline/Timeline.h"

namespace sorven::shell {

class ProjectOpener {
public:
    struct Environment {
        Dialogs* dialogs = nullptr;
        // Opens a package with the timeline manager's project context.
        std::function<Timeline::LoadResult(const std::filesystem::path&)> load;
        // Makes the project current (TimelineManager::setCurrentTimeline).
        std::function<void(std::shared_ptr<Timeline>)> makeCurrent;
        // Saves the current project; the completion runs on the main loop.
        std::function<void(std::function<void(std::error_code)>)> saveCurrent;
    };

    explicit ProjectOpener(Environment environment);

    // Saves the current project, then opens `package`; `opened` runs after a
    // successful open.
    void saveAndOpen(const std::filesystem::path& package, std::function<void()> opened = nullptr);
    // Opens `package` at once; true when it became the current project.
    bool open(const std::filesystem::path& package);
    void saveCurrent(std::function<void(std::error_code)> completion);

    // The three lines logged for a package that did not load.
    static std::string loadErrorText(const std::filesystem::path& package, const Timeline::LoadError& error);

private:
    Environment environment_;
};

}  // namespace sorven::shell
