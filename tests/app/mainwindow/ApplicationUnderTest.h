// One run of the real application under the test X server, as the main
// window's end-to-end tests start it: a private home whose settings keep
// every service on this machine and advertise phones under this process's
// own service type, a simulated phone streaming a green clip, the main
// window found by its title, and the pixel tests of its screenshots; also a
// new project package and a window's screenshot for the other end-to-end
// tests.
#pragma once

#include <sys/stat.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/support/HangDeadline.h"
#include "support/SharedClips.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven::test {

class ApplicationUnderTest {
public:
    // `settings`: the stored settings' values the run starts with.
    explicit ApplicationUnderTest(const nlohmann::json& settings) {
        for (const char* folder : {"home", "config/sorven", "data", "runtime", "packs"})
            std::filesystem::create_directories(dir / folder);
        ::chmod((dir / "runtime").c_str(), 0700);
        std::ofstream(dir / "config" / "sorven" / "environment.json") << nlohmann::json{
            {"HostedLogEndpoint", ""},
            {"UpdateFeedURL", ""},
            {"SorvenApiEndpoint", "http://127.0.0.1:9"},
            {"BonjourTCPServiceType", uniqueServiceType()}}.dump();
        std::ofstream(dir / "config" / "sorven" / "settings.json") << nlohmann::json{{"values", settings}}.dump();
    }

    ToolProcess::Environment environment() const { return environmentIn(dir.path()); }

    // The variables that keep a run's home, settings, data, runtime and
    // temporary folders below `folder`, on the test X server: what the
    // application keeps in the temporary folder (changes a quit could not
    // save, when no other place takes them) stays in the run's folder.
    static ToolProcess::Environment environmentIn(const std::filesystem::path& folder) {
        std::error_code ignored;
        std::filesystem::create_directories(folder / "tmp", ignored);
        return {{"HOME", (folder / "home").string()},
                {"TMPDIR", (folder / "tmp").string()},
                {"XDG_CONFIG_HOME", (folder / "config").string()},
                {"XDG_DATA_HOME", (folder / "data").string()},
                {"XDG_CACHE_HOME", (folder / "home").string()},
                {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
                {"QT_QPA_PLATFORM", "xcb"}};
    }

    // Ten seconds of a 1080p green picture as a phone's encoder sends it.
    // The run's one copy, which the phone only reads.
    static std::filesystem::path makeGreenClip() {
        return sharedClip(
            "-f lavfi -i color=c=green:size=1920x1080:rate=30 -frames:v 300 -pix_fmt yuv420p -c:v libx265 -preset "
            "ultrafast -x265-params keyint=30:bframes=0:open-gop=0:log-level=error",
            "hevc");
    }

    std::unique_ptr<ToolProcess> start(const std::vector<std::string>& arguments = {}) const {
        return start(arguments, {});
    }
    // With `extra` variables beside this home's (an accessibility bus's).
    std::unique_ptr<ToolProcess> start(const std::vector<std::string>& arguments,
                                       const ToolProcess::Environment& extra) const {
        auto variables = environment();
        variables.insert(variables.end(), extra.begin(), extra.end());
        return std::make_unique<ToolProcess>((binaryDirectory() / "sorven").string(), arguments, variables);
    }

    // A phone that finds the application's service and streams `clip`.
    std::unique_ptr<ToolProcess> startPhone(const std::filesystem::path& clip) const {
        return std::make_unique<ToolProcess>(
            (binaryDirectory() / "phone-sim").string(),
            std::vector<std::string>{"--device-id", "PHONE-1", "--browse", "--service-type", uniqueServiceType(),
                                     "--hevc", clip.string()},
            environment());
    }

    // The main window's X id once it shows; empty when it never does.
    static std::string waitForMainWindow() {
        std::string window;
        eventually(
            [&] {
                const auto ids = shellOutput("xdotool search --name ' — Sorven$' 2>/dev/null");
                window = ids.substr(0, ids.find('\n'));
                return !window.empty();
            },
            kHangDeadline);
        return window;
    }

    TempDir dir;
};

// A new project as `sorven-timeline new` makes it (one default scene), made
// in its own folder below `packs` and moved to `packs/<name>.sorven`.
inline std::filesystem::path newProjectPackage(const std::filesystem::path& packs, const std::string& name) {
    const auto library = packs / name;
    std::filesystem::create_directories(library);
    const auto command =
        (binaryDirectory() / "sorven-timeline").string() + " new --library '" + library.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::filesystem::path made;
    for (const auto& entry : std::filesystem::directory_iterator(library))
        if (entry.path().extension() == ".sorven") made = entry.path();
    const auto package = packs / (name + ".sorven");
    std::filesystem::rename(made, package);
    return package;
}

// The X window as the screen shows it, kept in `png`; nothing when it
// cannot be taken.
inline std::optional<QImage> windowShot(const std::string& window, const std::filesystem::path& png) {
    if (std::system(("import -window " + window + " '" + png.string() + "' 2>/dev/null").c_str()) != 0)
        return std::nullopt;
    QImage image(QString::fromStdString(png.string()));
    if (image.isNull()) return std::nullopt;
    return image.convertToFormat(QImage::Format_RGB32);
}

// The screen's picture of `area` (in screen coordinates, as the
// accessibility bus gives a widget's box); the whole screen is kept in
// `png`. Nothing when it cannot be taken.
inline std::optional<QImage> screenShot(const std::filesystem::path& png, QRect area = {}) {
    if (std::system(("import -window root '" + png.string() + "' 2>/dev/null").c_str()) != 0) return std::nullopt;
    QImage image(QString::fromStdString(png.string()));
    if (image.isNull()) return std::nullopt;
    image = image.convertToFormat(QImage::Format_RGB32);
    return area.isEmpty() ? image : image.copy(area);
}

// The program picture in the preview's box (screen coordinates, as the
// accessibility bus gives it): 16:9, as large as fits, in the middle, with
// black bars beside or above and below it.
inline QRect programPictureIn(QRect preview) {
    QRect picture(QPoint(), QSize(16, 9).scaled(preview.size(), Qt::KeepAspectRatio));
    picture.moveCenter(preview.center());
    return picture;
}

// The green of the clip as the preview shows it, and the white strokes of
// icons and notice texts.
inline bool isGreen(QRgb p) { return qGreen(p) > 90 && qRed(p) < 50 && qBlue(p) < 50; }
inline bool isLight(QRgb p) { return qRed(p) > 170 && qGreen(p) > 170 && qBlue(p) > 170; }

inline int countIn(const QImage& image, QRect area, bool (*test)(QRgb)) {
    area = area.intersected(image.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += test(image.pixel(x, y));
    return n;
}

// Where a picture of that colour shows: the rows and the columns at least a
// quarter of which have it, so an icon of the same colour elsewhere in the
// window (the timeline's red record button below the canvas) is left out.
inline QRect boundsOf(const QImage& image, bool (*test)(QRgb)) {
    std::vector<int> rows(image.height()), columns(image.width());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixel(x, y))) {
                ++rows[y];
                ++columns[x];
            }
    const auto span = [](const std::vector<int>& counts, int least) {
        int first = -1, last = -1;
        for (int i = 0; i < int(counts.size()); ++i)
            if (counts[i] >= least) {
                if (first < 0) first = i;
                last = i;
            }
        return std::pair{first, last};
    };
    const auto [top, bottom] = span(rows, image.width() / 4);
    const auto [left, right] = span(columns, image.height() / 4);
    if (top < 0 || left < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace sorven::test
