/*
 * Turns the tool's arguments and the files they name into values ready for compositing.
 * parseComposeOptions runs first and only checks the text; the loaders then open the files it
 * named. loadScene parses size-limited JSON and attaches a picture to each image overlay that
 * names one, while loadPicture and loadMask convert a PNG into the pixel layout wanted. The PNG
 * reads share readImage, and problems found here are thrown as ComposeError with a message that
 * can be shown to the user. No state is kept between calls.
 */
#include "ComposeInputs.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "kit/media/Image.h"
#include "kit/scenes/BoundedJson.h"
#include "kit/scenes/JsonDecodingError.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/SceneImages.h"

namespace sorven::tools {

namespace fs = std::filesystem;

namespace {

// Scene files are small; anything far larger is not one.
constexpr std::uintmax_t maximumSceneBytes = 4 * 1024 * 1024;

// Moves the caller's index on to the value, so the option loop does not read that value as an
// option. The value is taken as it stands, even when it begins with dashes.
const std::string& next(const std::vector<std::string>& arguments, std::size_t& i) {
    if (i + 1 >= arguments.size()) throw ComposeError(arguments[i] + " needs a value");
    return arguments[++i];
}

Size<std::int64_t> parseSize(const std::string& text) {
    // The trailing %c catches leftovers: "1280x720" converts two items and passes, while
    // "1280x720p" converts three and is refused. The count is tested first, so the range checks
    // see only sizes that were really parsed.
    int width = 0, height = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &extra) != 2 || width < 16 || height < 16 ||
        width > 7680 || height > 4320 || width % 2 || height % 2)
        throw ComposeError("--size takes WIDTHxHEIGHT, even sides from 16x16 to 7680x4320, not " + text);
    return {width, height};
}

Rect parseFace(const std::string& text) {
    double v[4];
    char extra = 0;
    // Exactly four conversions are accepted; a fifth means there was text after the last number.
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf%c", &v[0], &v[1], &v[2], &v[3], &extra) != 4)
        throw ComposeError("--faces takes x,y,w,h (normalized, origin lower left), not " + text);
    // %lf also reads "nan" and "inf". Comparisons with NaN are false, so the range test alone
    // would let it through; hence isfinite. The range from -1 to 2 leaves room for a box that lies
    // partly outside the picture.
    for (double value : v)
        if (!std::isfinite(value) || value < -1 || value > 2)
            throw ComposeError("--faces values must be finite numbers near 0 to 1, not " + text);
    return Rect::make(v[0], v[1], v[2], v[3]);
}

std::string readSmallFile(const fs::path& file, std::uintmax_t limit) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw ComposeError("no such file: " + file.string());
    // The size is checked before anything is read, so an oversized file never gets into memory. If
    // the size query fails, file_size returns the largest uintmax_t, which this comparison refuses
    // as well.
    if (fs::file_size(file, ec) > limit) throw ComposeError(file.string() + " is too large for a scene file");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that could not be opened leaves the stream failed without end of file, and is
    // reported here. An empty file passes and gives an empty string, which is left to the JSON
    // parser.
    if (!in && !in.eof()) throw ComposeError("cannot read " + file.string());
    return text.str();
}

// A file name only: a scene must not point outside its pictures' folder.
bool plainFileName(const std::string& name) {
    // The dot names are refused because they mean folders, and a slash because it could lead into
    // another one. A NUL would cut the name short once it reaches a C-string file call.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Pictures named on the command line or by a scene come from anywhere:
// they get the bounds of outside pictures. A layer's picture is decoded no
// larger than a layer shows it, as the application does.
Image readImage(const fs::path& file, const std::string& what, std::optional<Size<double>> maxSize = std::nullopt) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw ComposeError(what + " not found: " + file.string());
    std::string failure;
    auto image = SceneImages::readOutside(file, maxSize, failure);
    if (!image) throw ComposeError(what + " is not a readable PNG picture: " + failure);
    return *image;
}

// v / 255 as a binary16 (truncated mantissa; 0 and 255 give exactly 0 and 1).
std::uint16_t halfOfByte(std::uint8_t v) {
    // Zero has no leading one bit for the formula below to drop, so it is handled apart.
    if (v == 0) return 0;
    int exponent = 0;
    const double mantissa = std::frexp(v / 255.0, &exponent);  // v/255 = mantissa * 2^exponent, mantissa in [0.5, 1)
    // binary16 stores 1.f with an exponent bias of 15, while frexp returns 0.5 to 1, hence the
    // minus 1. For 128, v/255 is about 0.50196 with exponent 0, so biased is 14, fraction is 4 and
    // the result is 0x3804. For 255 the mantissa is 0.5 with exponent 1, which gives 0x3C00,
    // exactly 1. The smallest input, 1, has exponent -7 and biased 7, so no subnormal values
    // arise.
    const int biased = exponent - 1 + 15;
    const auto fraction = static_cast<std::uint16_t>((mantissa * 2 - 1) * 1024);
    return static_cast<std::uint16_t>((biased << 10) | fraction);
}

}  // namespace

ComposeOptions parseComposeOptions(const std::vector<std::string>& arguments) {
    ComposeOptions options;
    // Options may come in any order, and a repeated one overwrites the earlier value. The loop
    // index also moves inside next().
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--scene") {
            options.scene = next(arguments, i);
        } else if (option == "--input") {
            options.input = next(arguments, i);
        } else if (option == "--images") {
            options.images = next(arguments, i);
        } else if (option == "--mask") {
            options.mask = next(arguments, i);
        } else if (option == "--faces") {
            options.face = parseFace(next(arguments, i));
        } else if (option == "--size") {
            options.size = parseSize(next(arguments, i));
        } else if (option == "--no-watermark") {
            options.watermark = false;
        } else if (option == "--out") {
            options.out = next(arguments, i);
        } else {
            throw ComposeError("unknown option " + option);
        }
    }
    // Checked after the loop because order is free. An option given with an empty value counts as
    // absent here.
    if (options.scene.empty()) throw ComposeError("--scene FILE is required");
    if (options.input.empty()) throw ComposeError("--input PNG is required");
    if (options.out.empty()) throw ComposeError("--out PNG is required");
    return options;
}

std::shared_ptr<Scene> loadScene(const fs::path& file, const std::optional<fs::path>& images) {
    std::shared_ptr<Scene> scene;
    try {
        // Only decoding errors are reworded below; a ComposeError from readSmallFile already names
        // its file and passes through unchanged.
        scene = Scene::fromJson(parseBoundedJson(readSmallFile(file, maximumSceneBytes)));
    } catch (const JsonDecodingError& error) {
        throw ComposeError(file.string() + " is not a scene: " + error.what());
    }
    for (const auto& overlay : scene->overlaysOf<OverlayImage>()) {
        const auto name = overlay->content().imageName;
        if (!name) continue;  // drawn as nothing, as in the application
        // This must come before the path is joined: with an absolute name on the right, the path
        // operator drops the folder on the left altogether.
        if (!plainFileName(*name)) throw ComposeError("image overlay names no plain file: " + *name);
        // The folder is demanded only once an overlay really names a picture, so scenes without
        // such overlays work without --images.
        if (!images) throw ComposeError("image overlay " + *name + " needs --images DIR");
        const auto bounds = Overlay::streamBounds;
        overlay->setImage(std::make_shared<const Image>(
            readImage(*images / *name, "image overlay picture", Size<double>{bounds.width(), bounds.height()})));
    }
    return scene;
}

PixelBuffer loadPicture(const fs::path& file) {
    // No maximum size is passed, unlike for overlay pictures, so the input is not scaled down to a
    // layer's bounds.
    const Image image = readImage(file, "input picture");
    // NV12 stores one chroma pair for each 2x2 block of pixels, so a smaller picture would not
    // fill even one block.
    if (image.width() < 2 || image.height() < 2) throw ComposeError("input picture is too small: " + file.string());
    auto picture = image.render(PixelFormat::nv12FullRange);
    if (!picture) throw ComposeError("cannot convert the input picture: " + file.string());
    return *picture;
}

PixelBuffer loadMask(const fs::path& file) {
    const Image image = readImage(file, "mask");
    // The mask keeps the PNG's own size; it is not compared with the input picture here.
    auto mask = PixelBuffer::create(PixelFormat::oneComponent16Half, image.width(), image.height(),
                                    PixelBufferAttributes{true, 64});
    if (!mask) throw ComposeError("cannot make a mask of the size of " + file.string());
    for (int y = 0; y < image.height(); ++y) {
        // Rows are found through bytesPerRow, since a row in memory may be longer than width times
        // two bytes.
        auto* row = reinterpret_cast<std::uint16_t*>(mask->mutableBaseAddress(0) +
                                                     static_cast<std::size_t>(y) * mask->bytesPerRow(0));
        for (int x = 0; x < image.width(); ++x) row[x] = halfOfByte(image.pixel(x, y)[0]);
    }
    return *mask;
}

}  // namespace sorven::tools
