/*
 * Makes a person mask of the picture's size: the picture is fitted into the model's input, the
 * network gives a probability per input pixel, and the part under the picture is stretched into a
 * pooled half-float buffer. The member matrices are reused between calls, so calls on one
 * segmenter must not overlap.
 */
#include "kit/compositing/vision/PersonSegmenter.h"

#include <opencv2/imgproc.hpp>

#include <stdexcept>

#include "kit/compositing/vision/VisionModels.h"
#include "kit/compositing/vision/VisionPicture.h"
#include "kit/media/PixelBufferPool.h"

namespace sorven {

std::unique_ptr<PersonSegmenter> PersonSegmenter::load(const std::string& modelPath, std::string* error) {
    auto net = vision::readOnnxModel(modelPath, error);
    if (!net) return nullptr;
    return std::unique_ptr<PersonSegmenter>(new PersonSegmenter(std::move(*net)));
}

std::optional<PixelBuffer> PersonSegmenter::segment(const PixelBuffer& picture) {
    canvas_.create(inputHeight, inputWidth, CV_8UC4);
    canvas_.setTo(cv::Scalar(0, 0, 0, 255));
    const cv::Rect content = vision::fittedRect(picture.width(), picture.height(), canvas_.size());
    if (!vision::drawScaled(picture, canvas_, content))
        throw std::invalid_argument("picture format " + picture.pixelFormatName() + " cannot be analysed");
    cv::cvtColor(canvas_, rgb_, cv::COLOR_RGBA2RGB);
    // Scales bytes to 0…1 and splits the interleaved pixels into planes; the channel order stays
    // RGB.
    input_ = cv::dnn::blobFromImage(rgb_, 1.0 / 255.0);
    net_.setInput(input_, "input");
    cv::Mat output = net_.forward("mask");
    // Checked before the raw pointer is wrapped as a 256 x 144 matrix, which would otherwise read
    // past a smaller output.
    if (output.total() != static_cast<std::size_t>(inputWidth * inputHeight))
        throw std::runtime_error("unexpected segmentation model output");
    // Cloned because the wrapper does not own the network's output; lastProbabilities must stay
    // valid after this call.
    probabilities_ = cv::Mat(inputHeight, inputWidth, CV_32F, output.ptr<float>()).clone();

    auto pool = PixelBufferPool::shared(picture.size(), pixelFormatCode(PixelFormat::oneComponent16Half));
    if (!pool) return std::nullopt;
    auto mask = pool->createPixelBuffer();
    if (!mask || !mask->baseAddress(0)) return std::nullopt;
    // Only the picture's part of the input goes back, over the whole picture.
    cv::resize(probabilities_(content), scaled_, {picture.width(), picture.height()}, 0, 0, cv::INTER_LINEAR);
    const auto lock = mask->lock(false);
    // A header over the mask's own memory, using its row stride. Size and type match the
    // conversion below, so that writes in place instead of allocating another matrix.
    cv::Mat halves(mask->height(), mask->width(), CV_16FC1, mask->mutableBaseAddress(0), mask->bytesPerRow(0));
    scaled_.convertTo(halves, CV_16F);
    return mask;
}

}  // namespace sorven
