// The application menu's About item, offscreen: the first trigger makes the
// About window and shows the version of this build; later ones bring the
// same window back.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/shell/MainMenuBar.h"
#include "app/uikit/about/AboutWindow.h"
#include "kit/core/BuildInfo.h"
#include "support/TestSupport.h"

namespace sorven::shell {
namespace {

TEST(AboutMenu, TriggeringTheItemShowsOneAboutWindowWithTheVersionLine) {
    test::configureConstantsForTests();
    MainMenuBar bar;
    EXPECT_EQ(bar.aboutWindow(), nullptr);

    bar.about->trigger();
    AboutWindow* window = bar.aboutWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->textFieldAppVersion()->text().toStdString(),
              "Version " + BuildInfo::version() + " (" + BuildInfo::buildNumber() + ")");

    window->close();
    EXPECT_FALSE(window->isVisible());
    bar.about->trigger();
    EXPECT_EQ(bar.aboutWindow(), window);
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace sorven::shell
