// The person mask from the landscape selfie-segmentation model (converted to
// ONNX at set-up) run by OpenCV's dnn module: the picture is letterboxed
// into the model's 256x144 RGB input (values 0…1, NCHW) keeping its aspect
// ratio, so 4:3, square and upright pictures are not squashed; the model
// gives one probability per input pixel (1 = person), and the picture's part
// of that is scaled back up to the picture's size as an 'L00h' buffer from
// the shared pool of its size, so the mask lies exactly over the picture.
//
// One segmenter per thread: the network keeps buffers between runs.
#pragma once

#include <opencv2/dnn.hpp>

#include <memory>
#include <optional>
#include <string>

#include "kit/media/PixelBuffer.h"

namespace sorven {

class PersonSegmenter {
public:
    static constexpr int inputWidth = 256;
    static constexpr int inputHeight = 144;

    // Nothing when the model cannot be read (the reason in `error`).
    static std::unique_ptr<PersonSegmenter> load(const std::string& modelPath, std::string* error = nullptr);

    // The mask, or nothing when no 'L00h' buffer of the picture's size can
    // be had. Throws cv::Exception when the network fails,
    // std::invalid_argument for a picture it cannot read.
    std::optional<PixelBuffer> segment(const PixelBuffer& picture);

    // The model's raw output of the last `segment`: inputHeight x
    // inputWidth probabilities.
    const cv::Mat& lastProbabilities() const { return probabilities_; }

private:
    explicit PersonSegmenter(cv::dnn::Net net) : net_(std::move(net)) {}

    cv::dnn::Net net_;
    cv::Mat canvas_;
    cv::Mat rgb_;
    cv::Mat input_;
    cv::Mat probabilities_;
    cv::Mat scaled_;
};

}  // namespace sorven
