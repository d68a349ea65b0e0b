// Whether the application may end now. While an export runs, ending loses
// it, so every road to quitting (the menu, its key, the last window closed)
// asks first: "Quit" goes ahead (the unfinished movie is removed as the
// export stops), "Cancel" keeps the application and the export running.
// One question at a time; once the user said "Quit", the quit that follows
// is not asked about again. An export that ends while the question shows
// takes the question away: there is nothing left to lose.
//
// Main loop only.
#pragma once

#include <functional>
#include <memory>

#include "app/model/shell/Dialogs.h"

namespace sorven::shell {

class QuitGuard {
public:
    struct Environment {
        std::function<bool()> isExporting;
        Dialogs* dialogs = nullptr;
        // The question shows over the main window, which a closed main
        // window must be back for.
        std::function<void()> showMainWindow;
        // Asks the application to end again, once the user said "Quit".
        std::function<void()> quit;
    };

    static constexpr const char* questionTitle = "An export is running. Quit and lose it?";
    static constexpr const char* questionMessage =
        "Quitting stops the export and deletes the unfinished movie. Cancel to let it finish.";
    static constexpr const char* quitTitle = "Quit";
    static constexpr const char* cancelTitle = "Cancel";

    explicit QuitGuard(Environment environment);

    // The application was asked to end: true when it may now. Otherwise the
    // question is on screen (or already was) and the quit waits for it.
    bool shouldQuit();
    // The export ended (finished, failed or cancelled).
    void exportEnded();
    // The application must end with nobody to ask (SIGTERM, SIGINT): the
    // question goes if it shows, and the quit goes ahead, as after "Quit".
    void quitWithoutAsking();

private:
    Environment e_;
    bool confirmed_ = false;
    bool asking_ = false;
    std::shared_ptr<MessageDialog> question_;
};

}  // namespace sorven::shell
