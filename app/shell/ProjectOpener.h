// Opens a project package as the current project, the way every switch of
// project does: the open project is saved first (the switch goes on whatever
// the save's outcome), then the package is loaded. A package that does not
// load leaves the current project open, is logged with the start of its
// project file and is shown to the user as "Unable to open project".
//
// Main loop only; the save reports there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "app/shell/Dialogs.h"
#include "kit/timeline/Timeline.h"

namespace sorven::shell {

class ProjectOpener {
public:
    // How much of a damaged project file the log keeps.
    static constexpr std::size_t loggedProjectTextLimit = 4 * 1024;

    struct Environment {
        Dialogs* dialogs = nullptr;
        // Timeline::load when not given.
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
