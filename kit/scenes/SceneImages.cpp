#include "kit/scenes/SceneImages.h"
#include "kit/platform/Mutex.h"

#include <map>
#include <string>

#include "kit/core/Log.h"
#include "kit/core/diagnostics/CoreResources.h"
#include "kit/media/Image.h"
#include "kit/media/ImageFileReader.h"
#include "kit/scenes/Overlay.h"

namespace sorven {

namespace {

// Core resources and placeholder pictures: any size a picture may have, in
// a file of reasonable size.
constexpr ImageFileReader::Limits pictureLimits{
    .maxFileBytes = std::size_t{256} << 20,
    .maxPixels = std::size_t{Image::maxDimension} * Image::maxDimension,
};

struct NamedImages {
    Mutex mutex;
    // Missing pictures are remembered as null, so they are looked up once.
    std::map<std::string, SceneImages::ImagePtr, std::less<>> byName SORVEN_GUARDED_BY(mutex);
};

NamedImages& namedImages() {
    static NamedImages images;
    return images;
}

}  // namespace

SceneImages::ImagePtr SceneImages::read(const std::filesystem::path& file) {
    auto result = ImageFileReader::read(file, pictureLimits, ImageFileReader::Format::png);
    if (!result.image) return nullptr;
    return std::make_shared<const Image>(std::move(*result.image));
}

SceneImages::ImagePtr SceneImages::readOutside(const std::filesystem::path& file, std::optional<Size<double>> maxSize,
                                               std::string& failure) {
    auto result = ImageFileReader::read(file, ImageFileReader::Limits{}, ImageFileReader::Format::png, maxSize);
    if (!result.image) {
        failure = std::move(result.message);
        return nullptr;
    }
    return std::make_shared<const Image>(std::move(*result.image));
}

SceneImages::ImagePtr SceneImages::readLayerPicture(const std::filesystem::path& file) {
    const auto bounds = Overlay::streamBounds;
    std::string failure;
    return readOutside(file, Size<double>{bounds.width(), bounds.height()}, failure);
}

SceneImages::ImagePtr SceneImages::named(std::string_view name) {
    auto& images = namedImages();
    {
        MutexLock lock(images.mutex);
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
    MutexLock lock(images.mutex);
    return images.byName.try_emplace(key, std::move(image)).first->second;
}

}  // namespace sorven
