// Pictures into textures: images as they are, PNG files premultiplied, and
// damaged files refused without harm.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "GpuTestDevice.h"
#include "kit/media/PixelBufferPng.h"
#include "kit/media/gpu/TextureLoader.h"

namespace sorven::gpu {
namespace {

using sorven::test::gpuTestDevice;

// Opaque colours with one half-transparent red pixel (premultiplied).
Image sample() {
    auto image = Image::create(5, 3);
    EXPECT_TRUE(image);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            std::uint8_t* p = image->mutablePixels() + y * image->bytesPerRow() + x * 4;
            p[0] = static_cast<std::uint8_t>(x * 50), p[1] = static_cast<std::uint8_t>(y * 100), p[2] = 30, p[3] = 255;
        }
    }
    std::uint8_t* half = image->mutablePixels() + 2 * image->bytesPerRow() + 4 * 4;
    half[0] = 128, half[1] = 0, half[2] = 0, half[3] = 128;
    return *image;
}

void write(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(TextureLoaderTest, ImagesAndPNGFilesBecomePremultipliedTextures) {
    SORVEN_REQUIRE_GPU();
    TextureLoader loader(gpuTestDevice());
    const Image image = sample();
    auto texture = loader.newTexture(image, "Overlay");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->format(), TextureFormat::rgba8Unorm);
    EXPECT_EQ(texture->label(), "Overlay");
    const auto texels = texture->readAll();
    ASSERT_EQ(texels.size(), 5u * 3u * 4u);
    EXPECT_EQ(0, std::memcmp(texels.data(), image.pixels(), texels.size()));

    sorven::test::TempDir dir;
    const auto png = pngData(image);  // straight alpha, as PNG stores it
    ASSERT_GT(png.size(), 0u);
    write(dir / "overlay.png", png.span());
    std::string error;
    auto loaded = loader.newTexture(dir / "overlay.png", &error);
    ASSERT_TRUE(loaded) << error;
    const auto fromFile = loaded->readAll();
    ASSERT_EQ(fromFile.size(), texels.size());
    for (std::size_t i = 0; i < texels.size(); ++i)
        EXPECT_NEAR(fromFile[i], texels[i], 1) << "byte " << i;  // straight and back rounds once
}

TEST(TextureLoaderTest, UnreadableFilesGiveNothingAndSayWhy) {
    SORVEN_REQUIRE_GPU();
    TextureLoader loader(gpuTestDevice());
    sorven::test::TempDir dir;
    const auto png = pngData(sample());
    const std::vector<std::uint8_t> text{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    write(dir / "text.png", text);
    write(dir / "cut.png", png.span().first(png.size() / 2));
    write(dir / "empty.png", {});
    for (const char* name : {"missing.png", "text.png", "cut.png", "empty.png"}) {
        std::string error;
        EXPECT_FALSE(loader.newTexture(dir / name, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

// A bounded mutation loop over the decoder (run under the sanitizers in CI):
// damaged PNG data is refused or decoded, never read out of bounds.
TEST(TextureLoaderTest, MutatedPNGDataNeverHarmsTheDecoder) {
    auto big = Image::create(33, 17);
    ASSERT_TRUE(big);
    for (std::size_t i = 0; i < big->bytesPerRow() * 17; ++i)
        big->mutablePixels()[i] = static_cast<std::uint8_t>(i * 37);
    const auto png = pngData(*big);
    const std::vector<std::uint8_t> original(png.data(), png.data() + png.size());
    std::mt19937 random(1234);
    int decoded = 0;
    for (int round = 0; round < 400; ++round) {
        auto bytes = original;
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 3) {
                case 0: bytes[at] = static_cast<std::uint8_t>(random()); break;
                case 1: bytes.resize(at); break;
                default:
                    bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<std::uint8_t>(random()));
                    break;
            }
            if (bytes.empty()) break;
        }
        std::string error;
        if (auto image = TextureLoader::decodePNG(bytes, &error)) {
            ++decoded;
            EXPECT_LE(image->width(), Texture::maxDimension);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    EXPECT_LT(decoded, 400) << "mutations that matter are refused";
}

}  // namespace
}  // namespace sorven::gpu
