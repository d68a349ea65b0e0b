// Face rectangles from the 256x256 BlazeFace model run by OpenCV's dnn
// module. The picture is letterboxed into the model's square RGB input
// (values -1…1, NHWC); the model scores 896 anchors on a 16x16 grid (2 per
// cell) and an 8x8 grid (6 per cell) and regresses a box for each; scores go
// through a sigmoid, boxes are decoded against their anchors, overlapping
// boxes are suppressed, and what remains is mapped back to the picture.
//
// One detector per thread: the network keeps buffers between runs.
#pragma once

#include <opencv2/dnn.hpp>

#include <memory>
#include <string>
#include <vector>

#include "kit/compositing/vision/FaceObservation.h"
#include "kit/media/PixelBuffer.h"

namespace sorven {

class BlazeFaceDetector {
public:
    static constexpr int inputSize = 256;
    static constexpr float minimumScore = 0.5f;
    static constexpr float overlapThreshold = 0.3f;

    // Nothing when the model cannot be read (the reason in `error`).
    static std::unique_ptr<BlazeFaceDetector> load(const std::string& modelPath, std::string* error = nullptr);

    // Faces of the picture, most confident first. Throws cv::Exception when
    // the network fails, std::invalid_argument for a picture it cannot read.
    FaceObservations detect(const PixelBuffer& picture);

    // One scored box in the model's square input, top-left origin, 0…1.
    struct Candidate {
        float score;
        cv::Rect2f box;
    };
    // Decodes raw outputs: `scores` and `boxes` of the 16x16 grid (512
    // anchors) then the 8x8 grid (384 anchors), 16 box values per anchor.
    static std::vector<Candidate> decode(const float* scores16, const float* boxes16, const float* scores8,
                                         const float* boxes8);
    // Keeps the best of each group of boxes overlapping more than the
    // threshold (intersection over union), best first.
    static std::vector<Candidate> suppress(std::vector<Candidate> candidates, float threshold);

private:
    explicit BlazeFaceDetector(cv::dnn::Net net) : net_(std::move(net)) {}

    cv::dnn::Net net_;
    cv::Mat canvas_;
    cv::Mat rgb_;
    cv::Mat input_;
    std::vector<cv::Mat> outputs_;
};

}  // namespace sorven
