// The About and acknowledgements windows as real windows on the test X
// server, with the acknowledgement files this build generated.
#include <gtest/gtest.h>
#include <QTest>

#include "app/model/uikit/AboutLinks.h"
#include "app/model/uikit/AboutVersion.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/about/AboutWindow.h"
#include "app/uikit/about/AcknowledgmentsWindow.h"
#include "kit/core/BuildInfo.h"
#include "kit/core/Constants.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

// Pictures of the windows, beside the test log, to look at.
void keepPicture(QWidget& window, const std::string& name) {
    std::filesystem::create_directories(SORVEN_UIKIT_ARTIFACTS);
    const std::filesystem::path file = std::filesystem::path(SORVEN_UIKIT_ARTIFACTS) / (name + ".png");
    // The image format follows from the .png ending, and grab() renders the widget itself, so
    // other windows do not show in the picture.
    window.grab().save(QString::fromStdString(file.string()));
}

// Stands in for the opener that would launch a browser. It keeps the addresses in the order of the
// clicks, so a test can compare the whole sequence at once.
class RecordingOpener : public UrlOpener {
public:
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

class AboutWindows : public testing::Test {
protected:
    void SetUp() override {
        // The display is checked before any widget is made, since a window cannot be created
        // without one.
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "Xvfb (SORVEN_TEST_X11)");
        // The constants come before the window, whose product name is compared with them later.
        test::configureConstantsForTests();
        window_.reset(make<AboutWindow>(opener_));
        window_->show();
        // Showing a window is asynchronous on X11, so the clicks and pictures in the tests have to
        // wait until it is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    // The window reports its clicks to this very object. It is declared before the window and so
    // outlives it.
    RecordingOpener opener_;
    std::unique_ptr<AboutWindow> window_;
};

TEST_F(AboutWindows, ShowsTheProductAndTheVersionOfTheBuild) {
    EXPECT_EQ(AboutVersion::line("1.2", "345"), "Version 1.2 (345)");
    // The fixed sample above pins the format; this checks that the label is fed from the build's
    // own numbers.
    EXPECT_EQ(window_->textFieldAppVersion()->text().toStdString(),
              "Version " + BuildInfo::version() + " (" + BuildInfo::buildNumber() + ")");
    EXPECT_EQ(window_->textFieldAppName()->text().toStdString(), Constants::conditionalConstants().ProductName);
    EXPECT_TRUE(window_->textFieldAppVersion()->isVisible());
    keepPicture(*window_, "about");
}

TEST_F(AboutWindows, AcknowledgementsOfTheLinkedLibrariesAscendAndTheWindowIsMadeOnce) {
    // The second window does not exist until its button is first clicked, so a null pointer is the
    // normal state here.
    EXPECT_EQ(window_->acknowledgmentsWindow(), nullptr);
    QTest::mouseClick(window_->acknowledgmentsButton(), Qt::LeftButton);
    AcknowledgmentsWindow* acks = window_->acknowledgmentsWindow();
    ASSERT_NE(acks, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(acks));

    std::vector<std::string> rows;
    for (int i = 0; i < acks->tableView()->count(); ++i)
        rows.push_back(acks->tableView()->item(i)->text().toStdString());
    // The comparison ignores case and has to be strict, as std::is_sorted requires. Comparing
    // bytes would put "libplist" after every capitalised name, whereas here it belongs between
    // "FFmpeg" and "Qt".
    const auto caseless = [](const std::string& a, const std::string& b) {
        return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
    };
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), caseless));
    // It opens on the first licence, its text shown: no highlighted row
    // with nothing beside it.
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(acks->tableView()->selectedItems().size(), 1);
    EXPECT_EQ(acks->tableView()->selectedItems().first()->text().toStdString(), rows.front());
    EXPECT_EQ(acks->nameLabel()->text().toStdString(), rows.front());
    EXPECT_FALSE(acks->textView()->toPlainText().isEmpty());
    for (const char* library : {"FFmpeg", "PipeWire", "Qt", "libplist", "x265", "Avahi", "JSON for Modern C++"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), library), rows.end()) << library;
    // Every library this machine has the copyright file of comes with it.
    for (const std::string& title : rows) EXPECT_FALSE(acks->acknowledgements().licence(title).empty()) << title;

    const auto qt = std::find(rows.begin(), rows.end(), "Qt");
    // Selecting a row from code has to update the name and the text just as a click would. The row
    // number is the position in `rows`, which was filled in table order.
    acks->tableView()->setCurrentRow(static_cast<int>(qt - rows.begin()));
    EXPECT_EQ(acks->nameLabel()->text(), "Qt");
    EXPECT_TRUE(acks->textView()->toPlainText().contains("The Qt Company"));
    // An empty selection leaves the licence on show.
    acks->tableView()->clearSelection();
    EXPECT_EQ(acks->nameLabel()->text(), "Qt");
    EXPECT_FALSE(acks->textView()->toPlainText().isEmpty());
    keepPicture(*acks, "acknowledgements");

    // Hiding keeps the window alive as a child of the About window. The second click must show the
    // same object again, and the child count of one rules out a hidden duplicate.
    acks->hide();
    QTest::mouseClick(window_->acknowledgmentsButton(), Qt::LeftButton);
    EXPECT_EQ(window_->acknowledgmentsWindow(), acks);
    EXPECT_EQ(window_->findChildren<AcknowledgmentsWindow*>().size(), 1);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(acks));
}

TEST_F(AboutWindows, TheLinksOpenTheAddressesOfTheSettings) {
    AboutLinks::websiteSetting().setWrappedValue("https://example.test/site");
    // An empty address counts as no setting, just like the nullopt stored for the website further
    // down. Both clicks then fall back to the built-in default.
    AboutLinks::releaseNotesSetting().setWrappedValue("");
    QTest::mouseClick(window_->websiteButton(), Qt::LeftButton);
    QTest::mouseClick(window_->releaseNotesButton(), Qt::LeftButton);
    // The same button is clicked again after its setting is removed, so the address must be looked
    // up at each click and not kept from the first.
    AboutLinks::websiteSetting().setWrappedValue(std::nullopt);
    QTest::mouseClick(window_->websiteButton(), Qt::LeftButton);
    EXPECT_EQ(opener_.opened, (std::vector<std::string>{"https://example.test/site", AboutLinks::defaultReleaseNotes,
                                                        AboutLinks::defaultWebsite}));
}

}  // namespace
}  // namespace sorven
