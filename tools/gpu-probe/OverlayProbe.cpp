/*
 * Decodes one layer from a size-limited JSON file, has the shared texture cache draw it, and saves
 * the texels as a PNG. Text layers go straight to the cache, while image layers first need their
 * picture loaded from disk. A failed check, or an exception thrown while decoding or drawing,
 * becomes a result with `passed` false and the reason in its report.
 */
#include "OverlayProbe.h"

#include <fstream>
#include <sstream>

#include "kit/compositing/textures/GLTextureCache.h"
#include "kit/media/ImageFileReader.h"
#include "kit/media/PixelBufferPng.h"
#include "kit/scenes/BoundedJson.h"
#include "kit/scenes/JsonReader.h"
#include "kit/scenes/OverlayKind.h"

namespace sorven::tools {
namespace {

// 1,048,576 bytes; a file of exactly this size is still accepted.
constexpr std::uintmax_t maxJsonBytes = 1 << 20;

OverlayProbeResult failure(std::string why) { return {false, {{"passed", false}, {"error", std::move(why)}}}; }

}  // namespace

OverlayProbeResult probeOverlay(const std::filesystem::path& json, const std::filesystem::path& out) {
    std::error_code error;
    // Checked before reading, so an oversized file is never loaded; the error_code form reports a
    // missing file without throwing.
    const auto size = std::filesystem::file_size(json, error);
    if (error) return failure(json.string() + ": " + error.message());
    if (size > maxJsonBytes) return failure(json.string() + ": larger than 1 MiB");
    std::ifstream in(json, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();

    std::shared_ptr<gpu::Texture> texture;
    std::string description;
    try {
        const JsonCodingPath document;
        const auto kind = OverlayKind::fromJson(parseBoundedJson(text.str()), document);
        auto& cache = GLTextureCache::shared();
        if (const auto* layer = std::get_if<std::shared_ptr<OverlayText>>(&kind.kind())) {
            description = (*layer)->description();
            texture = cache.cachedOrNewTexture(**layer);
        } else if (const auto* image = std::get_if<std::shared_ptr<OverlayImage>>(&kind.kind())) {
            description = (*image)->description();
            // A missing name becomes an empty string, which the check below refuses. It also
            // refuses "a/b.png", whose filename() is only "b.png".
            const std::string name = (*image)->content().imageName.value_or("");
            // Confined to the JSON file's folder: no paths, no "..".
            if (name.empty() || name == "." || name == ".." || std::filesystem::path(name).filename() != name)
                return failure("imageName must be a file name beside the JSON file");
            // The picture must be attached to the layer before the cache is asked for its texture.
            auto picture = ImageFileReader::read(json.parent_path() / name, ImageFileReader::Limits{});
            if (!picture.image) return failure(picture.message);
            (*image)->setImage(std::make_shared<const Image>(std::move(*picture.image)));
            texture = cache.cachedOrNewTexture(**image);
        } else {
            return failure("only text and image layers are drawn");
        }
    } catch (const std::exception& e) {
        return failure(e.what());
    }
    if (!texture) return failure("no texture for " + description);

    auto picture = Image::create(texture->width(), texture->height());
    const auto texels = texture->readAll();
    // The flat copy below needs equal byte counts on both sides, so a failed read-back or a
    // different row layout stops here.
    if (!picture || texels.size() != picture->bytesPerRow() * static_cast<std::size_t>(picture->height()))
        return failure("texture could not be read back");
    std::copy(texels.begin(), texels.end(), picture->mutablePixels());
    // PNG stores straight alpha, hence the conversion before encoding.
    const auto png = pngData(picture->unpremultiplied());
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!file) return failure(out.string() + ": cannot be written");
    return {true,
            {{"passed", true},
             {"overlay", description},
             {"width", texture->width()},
             {"height", texture->height()},
             {"out", out.string()}}};
}

}  // namespace sorven::tools
