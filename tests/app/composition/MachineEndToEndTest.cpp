// The real application under the test X server, with no phone: what the
// machine has reaches its projects. With a local camera attached, the first
// project and every new one (File › New Project) are built around it, and
// the project opened again after a restart still shows it; with none, the
// set-up scene shows its invitation, after a restart too.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven::machine_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::countIn;

std::string run(const std::string& command) { return test::shellOutput(command); }

bool isRed(QRgb p) { return qRed(p) > 150 && qGreen(p) < 60 && qBlue(p) < 60; }

fs::path artifacts() {
    fs::path path = SORVEN_COMPOSITION_ARTIFACTS;
    fs::create_directories(path);
    return path;
}

// The local camera a saved project's first scene shows; empty for none.
std::string savedCamera(const fs::path& package) {
    std::ifstream in(package / "proj.data");
    const json project = json::parse(in, nullptr, false);
    if (!project.is_object() || !project.contains("scenes") || project["scenes"].empty()) return {};
    const json& layer = project["scenes"][0].value("baseLayer", json::object());
    return layer.value("camera", json::object()).value("avDeviceUniqueID", "");
}

// The packages of the library, each with the camera its first scene shows.
std::map<fs::path, std::string> savedProjects(const fs::path& library) {
    std::map<fs::path, std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(library, error))
        if (entry.path().extension() == ".sorven" && fs::exists(entry.path() / "proj.data"))
            found[entry.path()] = savedCamera(entry.path());
    return found;
}

class MachineEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
        ASSERT_TRUE(widgets.available()) << "no accessibility bus";
    }

    // The application under this home; the program picture's box once its
    // preview shows.
    void start(const test::ToolProcess::Environment& extra = {}) {
        auto environment = home.environment();
        environment.insert(environment.end(), extra.begin(), extra.end());
        app = std::make_unique<test::ToolProcess>((test::binaryDirectory() / "sorven").string(),
                                                  std::vector<std::string>{}, widgets.environment(environment));
        window = test::ApplicationUnderTest::waitForMainWindow();
        ASSERT_FALSE(window.empty()) << "the main window did not show";
        const auto preview = widgets.waitUntilShowing({"Preview"});
        ASSERT_TRUE(preview) << "no preview showed; showing:\n" << widgets.showingNames();
        picture = test::programPictureIn(preview->box);
    }

    // Quits through the keyboard, as a user does.
    void quit() {
        const bool ended = test::eventually(
            [&] {
                run("xdotool windowfocus --sync " + window + " key ctrl+q 2>/dev/null");
                return app->waitForExit(std::chrono::seconds(5)).has_value();
            },
            test::kHangDeadline);
        ASSERT_TRUE(ended) << "the application did not quit";
        app.reset();
    }

    QImage shot(const std::string& name) const {
        return test::screenShot(artifacts() / name, picture).value_or(QImage());
    }

    test::AccessibleApplication widgets;
    test::ApplicationUnderTest home{json{{"forceCapableGPU", true}, {"shouldShowLibraryNotification", false}}};
    fs::path library = home.dir / "data" / "co.sorven.library";
    std::unique_ptr<test::ToolProcess> app;
    std::string window;
    QRect picture;
};

TEST_F(MachineEndToEndTest, ALocalCameraMakesTheFirstAndEveryNewProjectAndStaysAfterARestart) {
    QImage red(640, 360, QImage::Format_RGB32);
    red.fill(Qt::red);
    const fs::path redPicture = home.dir / "red.png";
    ASSERT_TRUE(red.save(QString::fromStdString(redPicture.string())));
    const test::ToolProcess::Environment camera{{"SORVEN_FAKE_CAMERAS", "A:" + redPicture.string()}};
    const auto showsTheCamera = [&](const std::string& name) {
        return test::eventually(
            [&] {
                const QImage seen = shot(name);
                return countIn(seen, seen.rect(), isRed) > seen.width() * seen.height() / 2;
            },
            test::kHangDeadline);
    };

    start(camera);
    if (HasFatalFailure()) return;
    std::map<fs::path, std::string> projects;
    ASSERT_TRUE(test::eventually([&] { return (projects = savedProjects(library)).size() == 1; }, test::kHangDeadline))
        << "the first project was not saved";
    const fs::path first = projects.begin()->first;
    EXPECT_EQ(projects.begin()->second, "A") << "the first project's scene does not show the attached camera";
    EXPECT_TRUE(showsTheCamera("machine-first-project.png")) << "the program picture is not the camera's";

    // File › New Project.
    run("xdotool windowfocus --sync " + window + " key ctrl+n 2>/dev/null");
    ASSERT_TRUE(test::eventually([&] { return (projects = savedProjects(library)).size() == 2; }, test::kHangDeadline))
        << "no new project was saved";
    projects.erase(first);
    const fs::path made = projects.begin()->first;
    EXPECT_EQ(projects.begin()->second, "A") << "the new project's scene does not show the attached camera";
    EXPECT_TRUE(showsTheCamera("machine-new-project.png"));
    quit();
    if (HasFatalFailure()) return;

    // Started again, the project opens as it was, still on the camera.
    start(camera);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(showsTheCamera("machine-reopened.png")) << "the reopened project does not show the camera";
    EXPECT_EQ(savedCamera(made), "A");
    EXPECT_EQ(savedProjects(library).size(), 2u) << "the restart opened the last project, not a new one";
}

// How many pixels of two pictures of one size differ by more than a little
// in any channel.
int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            differing += std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 ||
                         std::abs(qBlue(p) - qBlue(q)) > 24;
        }
    return differing;
}

TEST_F(MachineEndToEndTest, TheSetUpSceneShowsItsInvitationAfterARestart) {
    start();
    if (HasFatalFailure()) return;
    // The invitation, once the program picture holds still with it.
    QImage before;
    ASSERT_TRUE(test::eventually(
        [&] {
            const QImage now = shot("machine-invitation.png");
            const bool still = !before.isNull() && differingPixels(before, now) == 0;
            before = now;
            return still && countIn(now, now.rect(), test::isLight) > now.width() * now.height() / 100;
        },
        test::kHangDeadline))
        << "the set-up scene shows no invitation";
    quit();
    if (HasFatalFailure()) return;

    start();
    if (HasFatalFailure()) return;
    QImage after;
    EXPECT_TRUE(test::eventually(
        [&] {
            after = shot("machine-invitation-reopened.png");
            return differingPixels(before, after) < before.width() * before.height() / 100;
        },
        test::kHangDeadline))
        << differingPixels(before, after) << " of " << before.width() * before.height()
        << " pixels differ from the invitation before the restart; see machine-invitation*.png";
}

}  // namespace
}  // namespace sorven::machine_test
