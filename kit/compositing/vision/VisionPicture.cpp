/*
 * Scales a picture into a rectangle of an RGBA canvas, and works out the rectangle that keeps the
 * picture's proportions. drawScaled checks its arguments, locks the picture and hands a view of
 * the canvas to the helper for its pixel format. Both helpers shrink first and convert the colours
 * afterwards, so the conversion handles just the pixels of the target.
 */
#include "kit/compositing/vision/VisionPicture.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

#include "kit/media/ColorConversion.h"

namespace sorven::vision {

namespace {

// Wraps the plane's memory without copying. The const_cast is there because cv::Mat takes a
// mutable pointer, so the result must be used as a source and not written to.
cv::Mat planeMat(const PixelBuffer& picture, std::size_t plane, int type) {
    return cv::Mat(picture.planeHeight(plane), picture.planeWidth(plane), type,
                   const_cast<std::uint8_t*>(picture.baseAddress(plane)), picture.bytesPerRow(plane));
}

// YCbCr: each plane is averaged down on its own, then the small planes are
// converted with the one RGB/YCbCr matrix (ColorConversion.h).
bool drawYCbCr(const PixelBuffer& picture, cv::Mat& target) {
    const int width = target.cols, height = target.rows;
    // Rounded up so that odd sizes keep their last column and row: a 5x3 target gets 3x2 chroma.
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    const bool biPlanar = picture.planeCount() == 2;
    cv::Mat luma, cb, cr;
    cv::resize(planeMat(picture, 0, CV_8UC1), luma, {width, height}, 0, 0, cv::INTER_AREA);
    // With two planes, the chroma pairs are scaled as one two-channel image, and cb then holds
    // both components.
    cv::resize(planeMat(picture, 1, biPlanar ? CV_8UC2 : CV_8UC1), cb, {chromaWidth, chromaHeight}, 0, 0,
               cv::INTER_AREA);
    if (!biPlanar) cv::resize(planeMat(picture, 2, CV_8UC1), cr, {chromaWidth, chromaHeight}, 0, 0, cv::INTER_AREA);

    std::array<PixelBuffer::PlaneMemory, 3> planes{};
    // These entries point into luma, cb and cr, which must outlive the conversion below.
    planes[0] = {luma.data, luma.step[0]};
    planes[1] = {cb.data, cb.step[0]};
    if (!biPlanar) planes[2] = {cr.data, cr.step[0]};
    auto small = PixelBuffer::wrap(picture.pixelFormat(), width, height, std::span(planes.data(), picture.planeCount()),
                                   nullptr);
    if (!small) return false;
    small->setColorDescription(picture.colorDescription());
    return convertYCbCrToRGBA(*small, target.data, target.step[0]);
}

bool drawPacked(const PixelBuffer& picture, cv::Mat& target) {
    int red, green, blue, alpha;
    if (!packedRGBOffsets(picture.pixelFormat(), red, green, blue, alpha)) return false;
    cv::Mat small;
    cv::resize(planeMat(picture, 0, CV_8UC4), small, target.size(), 0, 0, cv::INTER_AREA);
    // Pairs of source and target channel. For bytes in B, G, R, A order they are 2 to 0, 1 to 1
    // and 0 to 2; alpha is not copied but set to 255 below.
    const int fromTo[] = {red, 0, green, 1, blue, 2};
    cv::mixChannels(&small, 1, &target, 1, fromTo, 3);
    target.forEach<cv::Vec4b>([](cv::Vec4b& pixel, const int*) { pixel[3] = 255; });
    return true;
}

}  // namespace

bool drawScaled(const PixelBuffer& picture, cv::Mat& canvas, const cv::Rect& into) {
    // The intersection equals `into` just when it lies wholly inside. On a 256 wide canvas, x 200
    // with width 100 is cut to 56 and refused.
    if (canvas.type() != CV_8UC4 || into.width <= 0 || into.height <= 0 ||
        (into & cv::Rect(0, 0, canvas.cols, canvas.rows)) != into)
        return false;
    for (std::size_t plane = 0; plane < picture.planeCount(); ++plane)
        if (!picture.baseAddress(plane)) return false;
    const auto lock = picture.lock(true);
    // Shares the canvas's memory, so the helpers write straight into it.
    cv::Mat target = canvas(into);
    switch (picture.pixelFormat()) {
        case PixelFormat::nv12FullRange:
        case PixelFormat::nv12VideoRange:
        case PixelFormat::yuv420Planar: return drawYCbCr(picture, target);
        case PixelFormat::bgra:
        case PixelFormat::argb32: return drawPacked(picture, target);
        default: return false;
    }
}

cv::Rect fittedRect(int pictureWidth, int pictureHeight, cv::Size size) {
    if (pictureWidth <= 0 || pictureHeight <= 0) return {0, 0, size.width, size.height};
    // The smaller ratio makes both sides fit. 1920x1080 in 256x256 scales by 0.133 to 256x144,
    // placed at (0, 56). The clamp keeps very thin pictures at least one pixel wide and high.
    const double scale =
        std::min(static_cast<double>(size.width) / pictureWidth, static_cast<double>(size.height) / pictureHeight);
    const int width = std::clamp(static_cast<int>(std::lround(pictureWidth * scale)), 1, size.width);
    const int height = std::clamp(static_cast<int>(std::lround(pictureHeight * scale)), 1, size.height);
    return {(size.width - width) / 2, (size.height - height) / 2, width, height};
}

}  // namespace sorven::vision
