// gpu-probe --overlay as a user runs it: a layer's JSON drawn through the
// texture cache, read back and written as PNG; image names stay in the JSON
// file's folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "kit/media/ImageFileReader.h"
#include "kit/media/PixelBufferPng.h"
#include "kit/scenes/render/OverlayRendering.h"
#include "media/gpu/GpuTestDevice.h"

namespace sorven {
namespace {

// Evaluated while the file's globals are initialised, so the constants are set before a test body
// runs. The comma operator turns the call into a bool that can initialise a variable.
[[maybe_unused]] const bool probeConfigured = (test::configureConstantsForTests(), true);

// The exit status and the "overlay" part of the JSON line.
std::pair<int, nlohmann::json> probe(const std::filesystem::path& json, const std::filesystem::path& out) {
    // Quotes keep paths with spaces in one piece for the shell. Standard error is dropped so that
    // only the JSON on standard output reaches the parser.
    const std::string command = "'" + (test::binaryDirectory() / "gpu-probe").string() + "' --overlay '" +
                                json.string() + "' --out '" + out.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    // A status of -1 cannot be confused with a real exit code, which lies between 0 and 255.
    if (!pipe) return {-1, {}};
    std::string output;
    // A line longer than the buffer arrives in pieces of up to 4095 characters, which the loop
    // joins again.
    std::array<char, 4096> chunk;
    while (fgets(chunk.data(), chunk.size(), pipe)) output += chunk.data();
    // Waits for the command to end and returns a wait status, which has to be unpacked before it
    // is an exit code.
    const int status = pclose(pipe);
    // The last argument turns exceptions off: output that is not JSON gives a discarded value,
    // fails is_object below and ends as a null overlay.
    auto line = nlohmann::json::parse(output, nullptr, false);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            line.is_object() && line.contains("overlay") ? line["overlay"] : nlohmann::json()};
}

// The temporary stream closes the file at the end of the statement, so the probe process finds the
// whole text.
void writeText(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

TEST(GpuProbeOverlayTest, DrawsTextAndImageLayersThroughTheCache) {
    SORVEN_REQUIRE_GPU();
    test::TempDir dir;
    writeText(dir / "text.json", R"({"type":"text","id":"6B29FC40-CA47-1067-B31D-00DD010662DA","text":"Two\nlines",
        "fontSize":36,"textColor":255,"isUnderlined":true})");
    auto [status, overlay] = probe(dir / "text.json", dir / "text.png");
    ASSERT_EQ(status, 0) << overlay.dump();
    OverlayText::Content content;
    // The same layer built directly. In the raw JSON string above, \n is two characters that the
    // parser turns into the line feed written here.
    content.text = "Two\nlines", content.fontSize = 36, content.textColor = 255, content.isUnderlined = true;
    const auto expected = renderToImage(content);
    ASSERT_TRUE(expected);
    auto written = ImageFileReader::read(dir / "text.png");
    ASSERT_TRUE(written.image) << written.message;
    EXPECT_EQ(written.image->size(), expected->size());
    EXPECT_EQ(overlay["width"], expected->width());

    auto picture = Image::create(400, 300);
    ASSERT_TRUE(picture);
    std::memset(picture->mutablePixels(), 0xFF, picture->bytesPerRow() * 300);
    const auto png = pngData(*picture);
    std::ofstream(dir / "logo.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Left open after the key imageName; each use appends a quoted name and the closing brace.
    const std::string image = R"({"type":"image","id":"6B29FC40-CA47-1067-B31D-00DD010662DB","opacity":0.5,
        "position":{"bottomLeft":[-1,-1],"bottomRight":[0,-1],"topLeft":[-1,0],"topRight":[0,0]},"imageName":)";
    writeText(dir / "image.json", image + R"("logo.png"})");
    std::tie(status, overlay) = probe(dir / "image.json", dir / "image.png");
    ASSERT_EQ(status, 0) << overlay.dump();
    written = ImageFileReader::read(dir / "image.png");
    ASSERT_TRUE(written.image) << written.message;
    EXPECT_EQ(written.image->size(), (Size<std::int64_t>{400, 300}));
    EXPECT_EQ(written.image->pixel(10, 10)[3], 128);

    // A parent folder, an absolute path and a subfolder: each must end with status 1 and leave no
    // output file behind.
    for (const char* name : {"\"../logo.png\"", "\"/etc/passwd\"", "\"sub/logo.png\""}) {
        writeText(dir / "escape.json", image + name + "}");
        std::tie(status, overlay) = probe(dir / "escape.json", dir / "escape.png");
        EXPECT_EQ(status, 1) << name;
        EXPECT_FALSE(std::filesystem::exists(dir / "escape.png")) << name;
    }
}

}  // namespace
}  // namespace sorven
