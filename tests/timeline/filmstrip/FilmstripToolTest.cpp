// `sorven-timeline filmstrip` on a project recorded by `sorven-timeline
// record`: one PNG per thumbnail, each the recording's picture composed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "kit/scenes/SceneImages.h"
#include "timeline/filmstrip/FilmstripTestSupport.h"

namespace sorven {
namespace {

// The tool's standard output lines; fails the test when the tool failed.
std::vector<std::string> filmstripToolLines(const std::string& arguments) {
    const std::string command = std::string(SORVEN_TIMELINE_TOOL) + " " + arguments + " 2>/dev/null";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    const int status = pclose(pipe);
    // A busy machine may leave a recording degraded (exit status 3): it is a recording all the same.
    const bool degradedRecording = arguments.rfind("record ", 0) == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 3;
    EXPECT_TRUE(status == 0 || degradedRecording) << command;
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(FilmstripToolTest, WritesEveryThumbnailOfARecordedProject) {
    SORVEN_REQUIRE_FILMSTRIP_GPU();
    test::TempDir library;
    test::TempDir config;
    // The tools' settings, private to the test.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    auto recorded = filmstripToolLines("record --library '" + library.path().string() +
                                       "' --seconds 2 --source 6F1D2C3B-0000-4000-8000-00000000ABCD");
    ASSERT_FALSE(recorded.empty());
    const std::filesystem::path package = recorded.back();
    const auto out = library / "thumbnails";

    auto lines = filmstripToolLines("filmstrip '" + package.string() + "' --out '" + out.string() + "'");
    ASSERT_FALSE(lines.empty());
    std::size_t written = 0;
    for (const auto& line : lines) {
        auto clip = nlohmann::json::parse(line);
        SCOPED_TRACE(line);
        const auto count = static_cast<std::size_t>(std::ceil(clip["width"].get<double>() / 85));
        ASSERT_EQ(clip["images"].size(), count);
        for (const auto& file : clip["images"]) {
            auto image = SceneImages::read(file.get<std::string>());
            ASSERT_TRUE(image);
            // The 1080p recording at the strip's size on a screen of twice the point density.
            EXPECT_EQ(image->width(), 170);
            EXPECT_EQ(image->height(), 96);
            // The recorded source is mid grey (full-range luma 96).
            EXPECT_NEAR(test::centreGrey(*image), 96, 4);
            ++written;
        }
    }
    EXPECT_GE(written, 1u);
    EXPECT_EQ(static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(out), {})), written);
    const int usage =
        std::system((std::string(SORVEN_TIMELINE_TOOL) + " filmstrip '" + package.string() + "' 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(usage), 2);
}

}  // namespace
}  // namespace sorven
