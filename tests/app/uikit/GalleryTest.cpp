// The gallery as a person sees it: the screenshot of each page, with each
// control's rectangle checked for its fill, and, under the test X server,
// the live hintable button's tooltip appearing above it when the pointer
// rests on it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QProcess>
#include <regex>

#include "app/model/uikit/CardStyle.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/DurationLabel.h"
#include "app/uikit/QtConversions.h"
#include "support/PrivateXDisplay.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ToolProcess;

// Creating the directory is harmless when it exists, so callers may ask for the path as often as
// they like.
fs::path galleryArtifacts() {
    fs::path path = SORVEN_UIKIT_ARTIFACTS;
    fs::create_directories(path);
    return path;
}

// What a shell command prints (xdotool and ImageMagick drive the X server).
std::string shell(const std::string& command) {
    // Only standard output comes back and the exit status is not looked at: a command that fails
    // without printing gives an empty string, which callers have to treat as no answer. The wait
    // ends after 30 seconds.
    QProcess process;
    process.start("/bin/sh", {"-c", QString::fromStdString(command)});
    process.waitForFinished(30000);
    return process.readAllStandardOutput().toStdString();
}

// The gallery is looked for in the test binary's own directory.
std::string gallery() { return (test::binaryDirectory() / "sorven-uikit-gallery").string(); }

// Turns the "shown" event into rectangles by control name. Each JSON value is read as x, y, width,
// height, in the gallery window's coordinates. An event without "controls" throws, since `at` does
// not add a missing key.
std::map<std::string, QRect> controlsOf(const nlohmann::json& shown) {
    std::map<std::string, QRect> controls;
    for (const auto& [name, r] : shown.at("controls").items()) controls[name] = QRect(r[0], r[1], r[2], r[3]);
    return controls;
}

// Compares channel by channel, not by summed distance, and ignores alpha. With tolerance 6, (10,
// 10, 10) is near (16, 4, 10) but not near (17, 10, 10).
bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The opaque colour seen when `top` is painted at `alpha` over `under`; the alpha the two colours
// carry themselves is ignored. Black at 0.2 over a channel of 100 gives 0 * 0.2 + 100 * 0.8 = 80.
QColor blend(const QColor& top, double alpha, const QColor& under) {
    auto mix = [&](int a, int b) { return int(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()), mix(top.blue(), under.blue()));
}

// Integer brightness from 0 to 255, weighting green most. White gives (765 + 1530 + 255) / 10 =
// 255; the division drops the remainder.
int luminance(const QColor& c) { return (c.red() * 3 + c.green() * 6 + c.blue()) / 10; }

// One expectation on a control's pixels, in its own coordinates.
struct Probe {
    // `exact`, `brighter` and `darker` look at the one pixel `at` picks; `contains` and `lacks`
    // search the whole rectangle. `brighter` and `darker` compare luminance strictly, so a pixel
    // as bright as the reference fails both.
    enum Kind { exact, contains, lacks, brighter, darker } kind;
    std::function<QPoint(QRect)> at;  // for `contains` and `lacks`, unused
    QColor color;
    // Allowed difference per channel for `exact`, `contains` and `lacks`; the two luminance kinds
    // do not read it. Probes that leave it out get 6, enough for small rounding differences in
    // painting.
    int tolerance = 6;
};
using Expectations = std::map<std::string, std::vector<Probe>>;

// A point on the vertical middle, `dx` pixels in from the left edge; left(0) is the outermost
// column, where a border is probed.
auto left(int dx) {
    return [dx](QRect r) { return QPoint(dx, r.height() / 2); };
}
// A point at a share of the width and height, rounded down. Keep shares below 1: the full width is
// already one pixel past the right edge.
auto fraction(double fx, double fy) {
    return [fx, fy](QRect r) { return QPoint(int(r.width() * fx), int(r.height() * fy)); };
}
// Negative values count back from the right or bottom edge, so -1 is the last column or row: in a
// control 100 wide, x = -6 becomes 94.
auto point(int x, int y) {
    return [x, y](QRect r) { return QPoint(x < 0 ? r.width() + x : x, y < 0 ? r.height() + y : y); };
}

// Runs the gallery on `page`, keeps its screenshot as `png` beside the test
// log, checks every control against `expected`, and answers the controls'
// rectangles.
// On "xcb" the page is a real window on an X server of its own.
std::map<std::string, QRect> checkPage(const std::string& page, const std::string& png, const Expectations& expected,
                                       const std::string& platform = "offscreen") {
    const fs::path file = galleryArtifacts() / png;
    // A screenshot left from an earlier run must not be judged if the gallery fails to write a new
    // one.
    fs::remove(file);
    // The binary runs on an X server of its own (OwnXDisplay.cpp): a real
    // window covers no other test's windows there.
    if (platform == "xcb") {
        // EXPECT is used throughout this function, with explicit returns where going on is
        // pointless, because the ASSERT macros return void and cannot stand in a function that
        // returns a value.
        EXPECT_TRUE(test::ownXDisplay()) << "Xvfb did not start";
    }
    ToolProcess tool(gallery(), {"--page", page, "--screenshot", file.string()}, {{"QT_QPA_PLATFORM", platform}});
    const auto shown = tool.waitForEvent("shown", 30s);
    EXPECT_TRUE(shown);
    // Given a screenshot path, the gallery is expected to finish by itself with status 0. The
    // image is read after this wait, so it is not caught half written.
    EXPECT_EQ(tool.waitForExit(30s), 0);
    // Without the event there are no rectangles to check. The caller gets an empty map, as it does
    // when the image cannot be loaded.
    if (!shown) return {};
    const QImage image(QString::fromStdString(file.string()));
    EXPECT_FALSE(image.isNull());
    if (image.isNull()) return {};
    const auto controls = controlsOf(*shown);

    for (const auto& [name, probes] : expected) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(controls.count(name)) << "not in the gallery";
        // `at` below would throw for a missing name; the failure is already recorded, and the
        // remaining controls still get their checks.
        if (!controls.count(name)) continue;
        const QRect r = controls.at(name);
        EXPECT_FALSE(r.isEmpty());
        // A control partly outside the screenshot would have its probes read pixels that do not
        // exist.
        EXPECT_TRUE(image.rect().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        for (const Probe& probe : probes) {
            // These kinds must be handled before `probe.at` is called: the tables give them
            // nullptr there, and calling an empty std::function throws.
            if (probe.kind == Probe::contains || probe.kind == Probe::lacks) {
                bool found = false;
                // QRect's bottom() and right() are the last row and column inside the rectangle,
                // hence <=. The search stops at the first match.
                for (int y = r.top(); y <= r.bottom() && !found; ++y)
                    for (int x = r.left(); x <= r.right() && !found; ++x)
                        found = near(image.pixelColor(x, y), probe.color, probe.tolerance);
                // One comparison serves both kinds: `contains` wants found to be true, `lacks`
                // wants it false.
                EXPECT_EQ(found, probe.kind == Probe::contains) << probe.color.name().toStdString();
                continue;
            }
            // Probes are written relative to the control, so a table survives a change in the
            // page's layout.
            const QPoint at = r.topLeft() + probe.at(r);
            const QColor seen = image.pixelColor(at);
            // The failure message gives the position relative to the control again, to match the
            // numbers in the table.
            const std::string where = std::to_string(at.x() - r.x()) + "," + std::to_string(at.y() - r.y()) + " is " +
                                      seen.name().toStdString() + ", against " + probe.color.name().toStdString();
            if (probe.kind == Probe::exact) {
                EXPECT_TRUE(near(seen, probe.color, probe.tolerance)) << where;
            } else if (probe.kind == Probe::brighter) {
                EXPECT_GT(luminance(seen), luminance(probe.color)) << where;
            } else {
                EXPECT_LT(luminance(seen), luminance(probe.color)) << where;
            }
        }
    }
    // Every control the page names is checked.
    for (const auto& [name, rect] : controls) EXPECT_TRUE(expected.count(name)) << name << " has no expectation";
    // Adding a control to a page therefore means adding a row to that page's table, or the test
    // fails.
    return controls;
}

TEST(Gallery, ItsKitPageShowsEveryControlWithItsFill) {
    const QColor panel = toQColor(Palette::background1()), raised = toQColor(Palette::background2());
    const QColor resting = toQColor(Palette::hintableButtonBackground()), brand2 = toQColor(Palette::brand2());
    const QColor secondary = toQColor(Palette::secondaryButtonBackground());
    // Read from this process's palette although another process paints the page: the selected
    // button's probe relies on both having the same highlight colour.
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    // Where a fill is translucent, the expected colour is computed: a pressed button is black at
    // 0.2 over its fill, a disabled hintable one its resting fill at 0.3 over the panel. Corner
    // probes tell shapes apart: the filled image reaches (1, 1), while the fitted one shows the
    // panel at (2, 1), and the tooltips show the panel beside their bubbles. The shadow is probed
    // at y = -1 + 36 + 4 = 39, where luminance must be under 26, that of (0x1A, 0x1A, 0x1E).
    const Expectations expected = {
        {"gallery.button.normal", {{Probe::exact, left(3), secondary}}},
        {"gallery.button.hovered", {{Probe::exact, left(3), brand2}}},
        {"gallery.button.pressed", {{Probe::exact, left(3), blend(Qt::black, 0.2, secondary)}}},
        {"gallery.button.disabled", {{Probe::exact, left(3), secondary}}},
        {"gallery.view.bordered",
         {{Probe::exact, fraction(0.5, 0.5), raised}, {Probe::exact, left(0), toQColor(Palette::brand1()), 30}}},
        {"gallery.image.fill",
         {{Probe::exact, fraction(0.25, 0.5), QColor(0x2E, 0xC4, 0xB6)},
          {Probe::exact, fraction(0.75, 0.5), QColor(0xF5, 0xA5, 0x24)},
          {Probe::exact, point(1, 1), QColor(0x2E, 0xC4, 0xB6)},
          {Probe::exact, point(-2, -2), QColor(0xF5, 0xA5, 0x24)}}},
        {"gallery.image.fit",
         {{Probe::exact, fraction(0.25, 0.5), QColor(0x2E, 0xC4, 0xB6)},
          {Probe::exact, fraction(0.75, 0.5), QColor(0xF5, 0xA5, 0x24)},
          {Probe::exact, point(2, 1), panel}}},
        {"gallery.slider.value",
         {{Probe::exact, fraction(0.2, 0.5), toQColor(Palette::brand1()), 20},
          {Probe::exact, fraction(0.9, 0.5), resting, 20}}},
        {"gallery.slider.colour",
         {{Probe::darker, fraction(0.05, 0.5), QColor(60, 60, 60)},
          {Probe::brighter, fraction(0.92, 0.5), QColor(190, 190, 190)}}},
        {"gallery.hintable.idle", {{Probe::exact, point(20, 3), resting}}},
        {"gallery.hintable.hovered", {{Probe::exact, point(20, 3), brand2}}},
        {"gallery.hintable.selected", {{Probe::exact, point(20, 3), highlight}}},
        {"gallery.hintable.disabled", {{Probe::exact, point(20, 3), blend(resting, 0.3, panel), 3}}},
        {"gallery.hintable.dotted",
         {{Probe::exact, point(-7, 6), toQColor(Palette::brand3()), 20}, {Probe::exact, point(20, 3), resting}}},
        {"gallery.hintable.live", {{Probe::exact, point(20, 3), resting}}},
        {"gallery.tooltip.top", {{Probe::exact, point(5, 4), brand2}, {Probe::exact, point(-1, -2), panel}}},
        {"gallery.tooltip.bottom", {{Probe::exact, point(5, -4), brand2}, {Probe::exact, point(1, 1), panel}}},
        {"gallery.tooltip.left", {{Probe::exact, point(5, 4), brand2}, {Probe::exact, point(-2, 1), panel}}},
        {"gallery.tooltip.right", {{Probe::exact, point(10, 4), brand2}, {Probe::exact, point(1, 1), panel}}},
        {"gallery.toast.camera", {{Probe::exact, point(10, 3), raised}}},
        {"gallery.toast.scene", {{Probe::exact, point(10, 3), raised}}},
        {"gallery.toast.recording", {{Probe::exact, point(10, 3), raised}}},
        {"gallery.toast.hint", {{Probe::exact, point(10, 3), raised}}},
        {"gallery.toast.progress", {{Probe::exact, point(10, 3), raised}}},
        {"gallery.canvas", {{Probe::exact, point(50, 5), QColor(0x24, 0x3B, 0x55)}}},
        {"gallery.grid",
         {{Probe::brighter, fraction(1.0 / 3, 0.1), QColor(0x3C, 0x53, 0x6D)},
          {Probe::brighter, fraction(0.1, 1.0 / 3), QColor(0x3C, 0x53, 0x6D)}}},
        {"gallery.trackable",
         {{Probe::exact, point(10, 10), raised}, {Probe::exact, left(0), toQColor(Palette::foreground2()), 40}}},
        {"gallery.scroll", {{Probe::exact, point(10, 20), toQColor(Palette::brand3())}}},
        {"gallery.collection", {{Probe::exact, point(-3, -3), raised}}},
        {"gallery.gradient",
         {{Probe::exact, left(1), toQColor(Palette::brand1()), 10},
          {Probe::exact, left(-2 + 150), toQColor(Palette::brand3()), 10}}},
        {"gallery.shadow",
         {{Probe::exact, fraction(0.5, 0.5), raised},
          {Probe::darker, point(55, -1 + 36 + 4), QColor(0x1A, 0x1A, 0x1E)}}},
        {"gallery.tinted", {{Probe::contains, nullptr, toQColor(Palette::warning()), 12}}},
        {"gallery.highlight",
         {{Probe::contains, nullptr, QColor(0, 255, 0), 40}, {Probe::contains, nullptr, QColor(255, 0, 0), 40}}},
        {"gallery.field", {{Probe::exact, point(-4, -4), raised}}},
    };
    checkPage("kit", "uikit-gallery.png", expected);
}

TEST(Gallery, ItsControlsPageShowsCardsLabelsFieldsAndFormButtons) {
    const QColor panel = toQColor(Palette::background1());
    const QColor brand1 = toQColor(Palette::brand1()), secondary = toQColor(Palette::secondaryButtonBackground());
    const QColor brand3 = toQColor(Palette::brand3()), white(255, 255, 255);
    // The text field outline is expected as white at half strength over the panel.
    const QColor outline = blend(white, 0.5, panel);
    // The argument selects the hovered fill; the two results are compared with the cards in those
    // states.
    const QColor card = toQColor(CardStyle::fill(false)), hoveredCard = toQColor(CardStyle::fill(true));
    // Text is detected by colour, not read: an empty field must have no pixel within 40 of white,
    // a filled one at least one. A masked and a clear secure field have the same probes, so this
    // table does not tell them apart. The wide tolerances allow for smoothed glyph edges, which
    // seldom reach the full colour.
    const Expectations expected = {
        {"gallery.card.small", {{Probe::exact, left(6), card}}},
        {"gallery.card.small.hovered", {{Probe::exact, left(6), hoveredCard}}},
        {"gallery.card.medium", {{Probe::exact, left(6), card}}},
        {"gallery.card.medium.hovered", {{Probe::exact, left(6), hoveredCard}}},
        {"gallery.card.large", {{Probe::exact, left(6), card}}},
        {"gallery.card.large.hovered", {{Probe::exact, left(6), hoveredCard}}},
        // The hint shows while hovered, enabled or not.
        {"gallery.hint.enabled", {{Probe::lacks, nullptr, brand3, 40}}},
        {"gallery.hint.enabled.hovered", {{Probe::contains, nullptr, brand3, 40}}},
        {"gallery.hint.disabled", {{Probe::lacks, nullptr, brand3, 40}}},
        {"gallery.hint.disabled.hovered", {{Probe::contains, nullptr, brand3, 40}}},
        {"gallery.menu", {{Probe::brighter, fraction(0.5, 0.5), QColor(150, 150, 150)}}},
        {"gallery.datesize", {{Probe::contains, nullptr, blend(white, 0.7, panel), 30}}},
        {"gallery.duration",
         {{Probe::exact, point(DurationLabel::margin + 2, 8), blend(Qt::black, 0.6, panel), 3},
          {Probe::contains, nullptr, white, 60}}},
        {"gallery.style.primary", {{Probe::exact, left(6), brand1}}},
        {"gallery.style.primary.pressed", {{Probe::exact, left(6), blend(Qt::black, 0.2, brand1)}}},
        {"gallery.style.secondary", {{Probe::exact, left(6), secondary}}},
        {"gallery.style.secondary.pressed", {{Probe::exact, left(6), blend(Qt::black, 0.2, secondary)}}},
        {"gallery.textfield.empty", {{Probe::contains, nullptr, outline, 20}, {Probe::lacks, nullptr, white, 40}}},
        {"gallery.textfield.filled", {{Probe::contains, nullptr, outline, 20}, {Probe::contains, nullptr, white, 40}}},
        {"gallery.securefield.masked",
         {{Probe::contains, nullptr, outline, 20}, {Probe::contains, nullptr, white, 40}}},
        {"gallery.securefield.clear", {{Probe::contains, nullptr, outline, 20}, {Probe::contains, nullptr, white, 40}}},
        {"gallery.draggable.image", {{Probe::exact, fraction(0.5, 0.5), QColor(0xF5, 0xA5, 0x24)}}},
        {"gallery.draggable.text", {{Probe::contains, nullptr, white, 60}}},
    };
    checkPage("controls", "uikit-controls.png", expected);
}

// The parameter is the Qt platform name handed to the gallery, "offscreen" or "xcb".
class GalleryCanvasPage : public ::testing::TestWithParam<std::string> {};

TEST_P(GalleryCanvasPage, ShowsTheControlsOpenAndClosedAndTheDrawerOpen) {
    // Only the xcb run needs the X server's environment variable; the offscreen run goes ahead
    // without it.
    if (GetParam() == "xcb") SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    const QColor panel = toQColor(Palette::background1()), raised = toQColor(Palette::background2());
    const QColor resting = toQColor(Palette::hintableButtonBackground()), brand2 = toQColor(Palette::brand2());
    const QColor white(255, 255, 255);
    // This colour carries its own alpha, which is why it is blended below with alphaF() rather
    // than with a number written here.
    const QColor overlayWhite = toQColor(Palette::overlayWhite());
    // The pill's top, clear of the icon in its first button.
    const auto pill = point(16, 2);
    // A closed control must show the bare panel 6 pixels in from its right edge, where an open one
    // has room for labels. In the open picker the probe at x = 16 + 2 * 32 = 80 lands in the third
    // 32-pixel step, where the chosen option is expected darker. In the add-to-scene row, 2 * 140
    // + 52 = 332 is the first probe's position moved on by two tiles of 140.
    const Expectations expected = {
        // Closed: the resting pill, the labels invisible.
        {"gallery.picker.collapsed", {{Probe::exact, pill, resting}, {Probe::exact, point(-6, 10), panel}}},
        {"gallery.slider.collapsed", {{Probe::exact, pill, resting}, {Probe::exact, point(-6, 10), panel}}},
        {"gallery.delete.collapsed", {{Probe::exact, pill, resting}}},
        // Open: the brand pill, the labels shown, the chosen option darker.
        {"gallery.picker.expanded",
         {{Probe::exact, pill, brand2},
          {Probe::exact, point(16 + 2 * 32, 2), blend(Qt::black, 0.2, brand2), 4},
          {Probe::contains, nullptr, white, 30}}},
        {"gallery.slider.expanded",
         {{Probe::exact, pill, brand2},
          {Probe::contains, nullptr, blend(overlayWhite, overlayWhite.alphaF(), brand2), 20},
          {Probe::contains, nullptr, white, 30}}},
        {"gallery.delete.expanded", {{Probe::exact, pill, toQColor(Palette::destructive())}}},
        {"gallery.confirm", {{Probe::exact, pill, resting}, {Probe::contains, nullptr, white, 30}}},
        {"gallery.picker.disabled", {{Probe::exact, pill, blend(resting, 0.3, panel), 3}}},
        {"gallery.drawer",
         {{Probe::exact, left(4), raised},
          {Probe::contains, nullptr, QColor(0x2E, 0xC4, 0xB6), 4},
          {Probe::contains, nullptr, QColor(0xF5, 0xA5, 0x24), 4},
          {Probe::exact, point(-20, 10), resting}}},
        // The image button's tile is lit; the camera's rests.
        {"gallery.addtoscene",
         {{Probe::exact, point(52, 22), blend(white, 0.2, raised)}, {Probe::exact, point(2 * 140 + 52, 22), brand2}}},
        {"gallery.lens.resting", {{Probe::exact, point(22, 5), panel}, {Probe::lacks, nullptr, white, 10}}},
        {"gallery.lens.selected", {{Probe::exact, point(22, 5), brand2}, {Probe::contains, nullptr, white, 10}}},
        {"gallery.lens.hovered", {{Probe::exact, point(22, 5), panel}, {Probe::contains, nullptr, white, 10}}},
        {"gallery.globalmenu", {{Probe::lacks, nullptr, QColor(235, 235, 235), 20}}},
        {"gallery.globalmenu.hovered", {{Probe::contains, nullptr, blend(white, overlayWhite.alphaF(), raised), 20}}},
    };
    // Each platform writes its own file, so the second run does not overwrite the first one's
    // screenshot.
    const auto controls = checkPage("canvas", GetParam() == "xcb" ? "canvas-controls-x11.png" : "canvas-controls.png",
                                    expected, GetParam());
    // Open: the collection's 95 points and 32 more.
    ASSERT_TRUE(controls.count("gallery.drawer"));
    // `at` throws on the empty map a failed checkPage returns; the assertion above ends the test
    // first.
    EXPECT_EQ(controls.at("gallery.drawer").height(), 95 + 32);
}
// Both platforms are held to the same expectations, pixel tolerances included.
INSTANTIATE_TEST_SUITE_P(OffscreenAndOnTheTestXServer, GalleryCanvasPage, ::testing::Values("offscreen", "xcb"));

TEST(Gallery, HoveringTheLiveButtonShowsItsTooltipAboveIt) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    // The hover must last until the tooltip is seen: on the binary's own X
    // server, no other test's window or pointer move can end it.
    ASSERT_TRUE(test::ownXDisplay()) << "Xvfb did not start";
    // No screenshot argument here, unlike in checkPage: the gallery has to stay open to be
    // hovered, until stop() at the end.
    ToolProcess tool(gallery(), {}, {{"QT_QPA_PLATFORM", "xcb"}});
    const auto shown = tool.waitForEvent("shown", 30s);
    ASSERT_TRUE(shown);
    const QRect button = controlsOf(*shown).at("gallery.hintable.live");
    std::string window;
    // The gallery's own event does not prove that the X server lists the window as visible yet, so
    // the search is repeated until it finds it.
    ASSERT_TRUE(test::eventually(
        [&] {
            const auto ids = shell("xdotool search --onlyvisible --name '^Sorven UI Kit Gallery$' 2>/dev/null");
            // The first id is taken if there are several. With no newline, find gives npos and
            // substr keeps the whole text, so empty output stays empty and the wait goes on.
            window = ids.substr(0, ids.find('\n'));
            return !window.empty();
        },
        30s));
    const std::string geometry = shell("xdotool getwindowgeometry --shell " + window);
    std::smatch m;
    // Picks one number out of the KEY=value lines xdotool prints, for example 40 from "X=40". A
    // key that is absent gives -1, which the check on x turns into a failure.
    auto field = [&](const char* key) {
        return std::regex_search(geometry, m, std::regex(std::string(key) + "=(-?\\d+)")) ? std::stoi(m[1]) : -1;
    };
    const QPoint origin(field("X"), field("Y"));
    ASSERT_GE(origin.x(), 0);
    // The gallery reports rectangles relative to its window, while the pointer and the root
    // screenshot below use screen coordinates.
    const QRect onScreen = button.translated(origin);
    shell("xdotool mousemove " + std::to_string(onScreen.center().x()) + " " + std::to_string(onScreen.center().y()));

    // The tooltip's colour (brand 1) above the button: its lowest row is the
    // triangle's tip, 6 points over the button, centred on it.
    const QColor bubble = toQColor(Palette::brand1());
    const fs::path png = galleryArtifacts() / "uikit-gallery-hover.png";
    QRect found;
    // The tooltip's delay is not assumed: new screenshots are taken until one shows it or 20
    // seconds have passed.
    const bool appeared = test::eventually(
        [&] {
            // If `import` fails, the file is then missing and the image null, so the attempt
            // counts as a miss instead of judging the previous shot again.
            fs::remove(png);
            shell("import -window root '" + png.string() + "' 2>/dev/null");
            const QImage shot(QString::fromStdString(png.string()));
            if (shot.isNull()) return false;
            // Restarts from a null rectangle, which united() ignores, so that matches from an
            // earlier attempt do not widen this one.
            found = QRect();
            // Searches up to 120 rows above the button and 150 columns either side of its centre,
            // stopping short of the button itself so that its own fill cannot count as the bubble.
            for (int y = std::max(0, onScreen.top() - 120); y < onScreen.top(); ++y)
                for (int x = onScreen.center().x() - 150; x <= onScreen.center().x() + 150; ++x)
                    if (shot.rect().contains(x, y) && near(shot.pixelColor(x, y), bubble, 8))
                        found = found.united(QRect(x, y, 1, 1));
            // A few stray matching pixels are not enough: the matches must span more than 40
            // columns. The pixel 3 rows below the button's top edge must match as well, so a
            // bubble by itself does not end the wait.
            return found.width() > 40 && near(shot.pixelColor(onScreen.center().x(), onScreen.top() + 3), bubble, 8);
        },
        20s);
    ASSERT_TRUE(appeared) << "no tooltip in " << png;
    // bottom() is the last matching row, so one is added to get the edge below it. With the
    // button's top at 200, the tip's last row is 193 and 193 + 1 = 200 - 6; one pixel of
    // difference is allowed.
    EXPECT_NEAR(found.bottom() + 1, onScreen.top() - 6, 1);
    EXPECT_NEAR(found.center().x(), onScreen.center().x(), 1);
    // Rules out a thin strip of the right colour that happens to be wide and centred.
    EXPECT_GT(found.height(), 20);
    tool.stop();
}

}  // namespace
}  // namespace sorven
