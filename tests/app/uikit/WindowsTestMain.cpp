// The main of the window tests: real windows on an X server of their own
// when the suite's test server runs (offscreen otherwise, where the tests
// skip), the widgets' helpers, and the settings in a private folder so that
// tests may change them.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/uikit/WidgetServices.h"
#include "support/PrivateXDisplay.h"
#include "support/TestSupport.h"

int main(int argc, char** argv) {
    // On a server of their own, the windows cover no other test's windows.
    const auto display = sorven::test::useOwnXDisplay();
    ::setenv("QT_QPA_PLATFORM", std::getenv("SORVEN_TEST_X11") ? "xcb" : "offscreen", /*overwrite=*/1);
    sorven::test::TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), /*overwrite=*/1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const sorven::WidgetServices widgets;
    return RUN_ALL_TESTS();
}
