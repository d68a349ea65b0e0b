// The main of every application test binary: GoogleTest inside a
// QApplication with the widgets' helpers, offscreen unless the caller chose a platform (the window
// tests choose xcb on the test X server).
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/uikit/WidgetServices.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // As the application does: the widgets' helpers before any window.
    sorven::WidgetServices widgets;
    const int status = RUN_ALL_TESTS();
#ifdef SORVEN_TEST_HOSTS_APPLICATION
    // The whole application runs in this process: its engine threads (the
    // GPU thread among them, which compiles shaders whenever a scene needs
    // a new pipeline) live until the process ends, as in `sorven`. Ending
    // through exit() would unload the GL driver's libraries beside a compile
    // still running there and crash inside the driver; the process ends the
    // way the application's own main ends it.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
#endif
    return status;
}
