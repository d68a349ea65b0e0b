// The main of the library window tests: real windows on an X server of
// their own when the suite's test server runs (offscreen otherwise, where
// they skip), the widgets' helpers, the process's main loop pumped by Qt as
// in the application, and private settings with a signing key.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/shell/QtMainLoopPump.h"
#include "app/uikit/WidgetServices.h"
#include "kit/platform/MainLoop.h"
#include "tests/app/library/LibraryTestSupport.h"
#include "tests/support/PrivateXDisplay.h"

int main(int argc, char** argv) {
    // The library window covers most of the screen: on the server the suite
    // shares it would cover the windows other tests click on.
    const auto display = sorven::test::useOwnXDisplay();
    ::setenv("QT_QPA_PLATFORM", std::getenv("SORVEN_TEST_X11") ? "xcb" : "offscreen", /*overwrite=*/1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const sorven::WidgetServices widgets;
    sorven::shell::QtMainLoopPump::install(sorven::MainLoop::shared());
    sorven::test::useLibraryTestConfiguration();
    return RUN_ALL_TESTS();
}
