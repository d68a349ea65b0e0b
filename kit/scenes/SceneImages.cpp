#include "kit/scenes/SceneImages.h"

#include <png.h>

#include <map>
#include <mutex>
#include <string>

#include "kit/core/Log.h"
#include "kit/core/diagnostics/CoreResources.h"
#include "kit/media/Image.h"

namespace sorven {

namespace {

// PNG stores straight alpha; pictures here are premultiplied.
void premultiply(Image& image) {
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* p = image.mutablePixels() + static_cast<std::size_t>(y) * image.bytesPerRow();
        for (int x = 0; x < image.width(); ++x, p += Image::bytesPerPixel) {
            const unsigned alpha = p[3];
            if (alpha == 255) continue;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * alpha + 127) / 255);
        }
    }
}

struct NamedImages {
    std::mutex mutex;
    // Missing pictures are remembered as null, so they are looked up once.
    std::map<std::string, SceneImages::ImagePtr, std::less<>> byName;
};

NamedImages& namedImages() {
    static NamedImages images;
    return images;
}

}  // namespace

SceneImages::ImagePtr SceneImages::read(const std::filesystem::path& file) {
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&description, file.c_str())) return nullptr;
    description.format = PNG_FORMAT_RGBA;
    // Image::create refuses sides beyond what a pixel buffer may hold, so a
    // header claiming a huge picture allocates nothing.
    auto image = Image::create(static_cast<int>(std::min<png_uint_32>(description.width, Image::maxDimension + 1)),
                               static_cast<int>(std::min<png_uint_32>(description.height, Image::maxDimension + 1)));
    if (!image) {
        png_image_free(&description);
        return nullptr;
    }
    const auto stride = static_cast<png_int_32>(image->bytesPerRow());
    if (!png_image_finish_read(&description, nullptr, image->mutablePixels(), stride, nullptr)) {
        png_image_free(&description);
        return nullptr;
    }
    premultiply(*image);
    return std::make_shared<const Image>(std::move(*image));
}

SceneImages::ImagePtr SceneImages::named(std::string_view name) {
    auto& images = namedImages();
    {
        std::lock_guard lock(images.mutex);
        if (const auto found = images.byName.find(name); found != images.byName.end()) return found->second;
    }
    // Read outside the lock; should two threads race for one name, the
    // first stored picture wins and both return it.
    const std::string key(name);
    ImagePtr image;
    if (const auto file = CoreResources::image(key)) {
        image = read(*file);
        if (!image) Log::error("unable to read the picture \"" + key + ".png\" of the core resources", true);
    } else {
        Log::error("missing picture \"" + key + ".png\" in the core resources", true);
    }
    std::lock_guard lock(images.mutex);
    return images.byName.try_emplace(key, std::move(image)).first->second;
}

}  // namespace sorven
