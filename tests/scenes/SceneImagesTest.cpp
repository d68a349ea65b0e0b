// The pictures of the scene model: PNG files read into premultiplied
// images, the named pictures of the core resources (kind icons, theme
// covers, the placeholder picture) shared once per process, and which icon
// each kind of layer shows.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "SceneTestSupport.h"
#include "kit/core/Log.h"
#include "kit/media/Image.h"
#include "kit/media/PixelBufferPng.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/scenes/OverlayText.h"
#include "kit/scenes/OverlayVideo.h"
#include "kit/scenes/SceneImages.h"
#include "kit/scenes/Theme.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

void writeBytes(const std::filesystem::path& file, const std::uint8_t* bytes, std::size_t size) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// 3 by 2 premultiplied pixels: opaque, half and fully transparent.
Image samplePicture() {
    auto image = *Image::create(3, 2);
    const std::uint8_t pixels[2][3][4] = {
        {{200, 100, 50, 255}, {64, 32, 0, 128}, {0, 0, 0, 0}},
        {{10, 20, 30, 255}, {100, 0, 100, 200}, {255, 255, 255, 255}},
    };
    for (int y = 0; y < 2; ++y)
        std::memcpy(image.mutablePixels() + y * image.bytesPerRow(), pixels[y], sizeof pixels[y]);
    return image;
}

TEST(SceneImages, APngReadsBackAsThePremultipliedPictureItWasWrittenFrom) {
    test::TempDir dir;
    const Image source = samplePicture();
    const ByteBuffer png = pngData(source);
    ASSERT_GT(png.size(), 0u);
    writeBytes(dir / "sample.png", png.data(), png.size());

    const auto read = SceneImages::read(dir / "sample.png");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->width(), 3);
    ASSERT_EQ(read->height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const auto want = source.pixel(x, y);
            const auto got = read->pixel(x, y);
            EXPECT_EQ(got[3], want[3]) << x << "," << y;
            // Straight alpha in the file costs at most one step per channel.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1) << x << "," << y << " channel " << c;
        }

    // What is no whole PNG gives nothing.
    const std::string notPng = "not a picture";
    writeBytes(dir / "text.png", reinterpret_cast<const std::uint8_t*>(notPng.data()), notPng.size());
    writeBytes(dir / "truncated.png", png.data(), png.size() / 2);
    writeBytes(dir / "empty.png", png.data(), 0);
    for (const char* name : {"text.png", "truncated.png", "empty.png", "absent.png"})
        EXPECT_FALSE(SceneImages::read(dir / name)) << name;
}

TEST(SceneImages, AHeaderClaimingAHugePictureAllocatesNothing) {
    // A PNG of 1 by 1 whose header claims a width beyond what an image may
    // be, yet within what libpng itself accepts; the header's checksum is
    // made anew, as libpng refuses a critical chunk with a bad one.
    Image tiny = *Image::create(1, 1);
    const ByteBuffer png = pngData(tiny);
    std::vector<std::uint8_t> bytes(png.data(), png.data() + png.size());
    ASSERT_GE(bytes.size(), 33u);
    // IHDR data starts at 16: width (4 bytes, big-endian).
    const std::uint32_t width = Image::maxDimension + 4000;
    for (int i = 0; i < 4; ++i) bytes[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    test::TempDir dir;
    writeBytes(dir / "huge.png", bytes.data(), bytes.size());
    EXPECT_FALSE(SceneImages::read(dir / "huge.png"));
}

TEST(SceneImages, KindIconsAndThemeCoversArePicturesLookedUpOnce) {
    // The build tree holds the core resources, as an installation does.
    std::vector<std::string> names = {"Overlay-Install-Sorven-for-iOS"};
    for (OverlayType kind : OverlayType::allCases()) {
        names.emplace_back(kind.iconOnName());
        names.emplace_back(kind.iconOffName());
    }
    for (Theme theme : Theme::allCases())
        if (const auto cover = theme.coverImageName()) names.emplace_back(*cover);
    ASSERT_EQ(names.size(), 1u + 10u + 14u);
    for (const auto& name : names) {
        const auto picture = SceneImages::named(name);
        ASSERT_TRUE(picture) << name;
        EXPECT_GT(picture->width(), 0) << name;
        EXPECT_EQ(SceneImages::named(name), picture) << name << " is read once and shared";
    }
    EXPECT_EQ(Theme(Theme::neutral).coverImage(), SceneImages::named("cover-None"));
    EXPECT_EQ(Theme(Theme::losAngeles).coverImage(), SceneImages::named("cover-LosAngeles"));
    EXPECT_FALSE(Theme(Theme::party).coverImage());
}

TEST(SceneImages, AMissingPictureIsLoggedOnceAndGivesNothing) {
    test::configureConstantsForTests();
    std::vector<std::string> errors;
    auto watch = Log::logs().sink([&](const Log::Entry& entry) {
        if (entry.level == Log::Level::error) errors.push_back(entry.message);
    });
    EXPECT_FALSE(SceneImages::named("Icon-Canvas-Nowhere"));
    EXPECT_FALSE(SceneImages::named("Icon-Canvas-Nowhere"));
    // A name never leaves the resource folder.
    EXPECT_FALSE(SceneImages::named("../resources/Icon-Canvas-Camera"));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Icon-Canvas-Nowhere"), std::string::npos) << errors[0];
}

TEST(SceneImages, EachLayerShowsItsKindsIconCrossedOutWhileItsSourceIsMissing) {
    test::FakeMachine fakes;
    fakes.screens->displayIDs = {1};
    const auto& screens = *fakes.screens;
    const auto icon = [](const char* name) { return SceneImages::named(name); };
    const auto noPhone = [](const NetworkDevice&) { return false; };

    OverlayImage image;
    EXPECT_EQ(image.getIcon(), icon("Icon-Canvas-No-Image"));
    image.setImage(std::make_shared<const Image>(samplePicture()));
    EXPECT_EQ(image.getIcon(), icon("Icon-Canvas-Image"));
    // A copy starts without the picture.
    EXPECT_EQ(image.copyLayer()->getIcon(), icon("Icon-Canvas-No-Image"));

    EXPECT_EQ(OverlayText().getIcon(), icon("Icon-Canvas-Text"));
    EXPECT_EQ(OverlayVideo().getIcon(), icon("Icon-Canvas-Video"));
    EXPECT_EQ(OverlayScreen().getIcon(screens), icon("Icon-Canvas-No-Screen"));
    EXPECT_EQ(OverlayScreen(ScreenCaptureSessionInputType::display(1)).getIcon(screens), icon("Icon-Canvas-Screen"));
    EXPECT_EQ(OverlayScreen(ScreenCaptureSessionInputType::display(2)).getIcon(screens), icon("Icon-Canvas-No-Screen"));

    const auto webcam = fakes.devices->attach("usb-1", "Webcam");
    EXPECT_EQ(OverlayCamera(Camera::avCamera(webcam)).getIcon(noPhone), icon("Icon-Canvas-Camera"));
    EXPECT_EQ(OverlayCamera(Camera::avCamera(std::string("usb-2"))).getIcon(noPhone), icon("Icon-Canvas-No-Camera"));
    const OverlayCamera phone(Camera::networkCamera(NetworkDevice::make("PHONE-1", "Phone", nullptr)));
    EXPECT_EQ(phone.getIcon(noPhone), icon("Icon-Canvas-No-Camera"));
    EXPECT_EQ(phone.getIcon([](const NetworkDevice& device) { return device.deviceID() == "PHONE-1"; }),
              icon("Icon-Canvas-Camera"));
    for (const char* name : {"Icon-Canvas-Image", "Icon-Canvas-No-Image", "Icon-Canvas-Camera"})
        EXPECT_TRUE(icon(name)) << name;
}

}  // namespace
}  // namespace sorven
