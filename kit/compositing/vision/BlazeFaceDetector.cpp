/*
 * Finds faces in one pass per picture: the picture is drawn into a square canvas, turned into
 * floats and run through the network, whose raw outputs become scored boxes, are thinned of
 * duplicates and are mapped back to the picture. Decoding and suppression are static and keep no
 * state, so they also work on plain arrays. The detecting call reuses the member matrices from one
 * picture to the next, so two calls on one detector must not overlap.
 */
#include "kit/compositing/vision/BlazeFaceDetector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kit/compositing/vision/VisionModels.h"
#include "kit/compositing/vision/VisionPicture.h"

namespace sorven {

namespace {

// Spacing of the boxes in the raw output; decode reads the first four values of each and steps
// over the rest.
constexpr int boxValues = 16;
// The order fixes what each index of outputs_ holds: 0 and 1 are the scores of the 16 and 8 grids,
// 2 and 3 their boxes. The size check and the decode call in detect depend on it.
const std::vector<cv::String> outputNames = {"Identity:0", "Identity_1:0", "Identity_2:0", "Identity_3:0"};

// Cells along one side, and anchors in each cell: 16 * 16 * 2 = 512 and 8 * 8 * 6 = 384, the
// counts detect checks.
struct Grid {
    int cells;
    int anchorsPerCell;
};
constexpr Grid grids[] = {{16, 2}, {8, 6}};

// A logit of 0 gives 0.5, which equals minimumScore and is kept, since decode drops only lower
// scores.
float sigmoid(float logit) { return 1.0f / (1.0f + std::exp(-std::clamp(logit, -100.0f, 100.0f))); }

// Two equal squares shifted by half their side share 0.5 of 1.5 areas, so 0.33, enough to suppress
// one at a threshold of 0.3. Two empty boxes give 0 instead of a division by zero.
float overlap(const cv::Rect2f& a, const cv::Rect2f& b) {
    const float intersection = (a & b).area();
    const float united = a.area() + b.area() - intersection;
    return united > 0 ? intersection / united : 0;
}

}  // namespace

std::unique_ptr<BlazeFaceDetector> BlazeFaceDetector::load(const std::string& modelPath, std::string* error) {
    auto net = vision::readOnnxModel(modelPath, error);
    if (!net) return nullptr;
    return std::unique_ptr<BlazeFaceDetector>(new BlazeFaceDetector(std::move(*net)));
}

std::vector<BlazeFaceDetector::Candidate> BlazeFaceDetector::decode(const float* scores16, const float* boxes16,
                                                                    const float* scores8, const float* boxes8) {
    std::vector<Candidate> candidates;
    const float* scores[] = {scores16, scores8};
    const float* boxes[] = {boxes16, boxes8};
    for (int g = 0; g < 2; ++g) {
        const auto [cells, perCell] = grids[g];
        for (int anchor = 0; anchor < cells * cells * perCell; ++anchor) {
            const float score = sigmoid(scores[g][anchor]);
            if (score < minimumScore) continue;
            // Anchors of one cell are adjacent and cells run row by row: on the 16 grid anchor 35
            // is in cell 17, column 1, row 1, centred at 1.5 / 16 = 0.09375 on both axes.
            const int cell = anchor / perCell;
            const float anchorX = (static_cast<float>(cell % cells) + 0.5f) / static_cast<float>(cells);
            const float anchorY = (static_cast<float>(cell / cells) + 0.5f) / static_cast<float>(cells);
            const float* raw = boxes[g] + static_cast<std::size_t>(anchor) * boxValues;
            // Raw values are in input pixels, the centre relative to the anchor: 25.6 moves it by
            // 0.1.
            const float centerX = raw[0] / inputSize + anchorX;
            const float centerY = raw[1] / inputSize + anchorY;
            const float width = raw[2] / inputSize;
            const float height = raw[3] / inputSize;
            // Written as a negation so that a NaN size is dropped too.
            if (!(width > 0 && height > 0)) continue;
            candidates.push_back({score, {centerX - width / 2, centerY - height / 2, width, height}});
        }
    }
    return candidates;
}

std::vector<BlazeFaceDetector::Candidate> BlazeFaceDetector::suppress(std::vector<Candidate> candidates,
                                                                      float threshold) {
    // Best first, so a box can be covered only by one that scores at least as high; equal scores
    // keep their decoding order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::vector<Candidate> kept;
    for (const auto& candidate : candidates) {
        // Only kept boxes suppress others: if A covers B and B covers C but A does not cover C, C
        // stays.
        const bool covered = std::any_of(kept.begin(), kept.end(),
                                         [&](const Candidate& k) { return overlap(k.box, candidate.box) > threshold; });
        if (!covered) kept.push_back(candidate);
    }
    return kept;
}

FaceObservations BlazeFaceDetector::detect(const PixelBuffer& picture) {
    canvas_.create(inputSize, inputSize, CV_8UC4);
    // The canvas memory is reused, so without this the bars around the content would still show
    // parts of the previous picture.
    canvas_.setTo(cv::Scalar(0, 0, 0, 255));
    const cv::Rect content = vision::fittedRect(picture.width(), picture.height(), canvas_.size());
    if (!vision::drawScaled(picture, canvas_, content))
        throw std::invalid_argument("picture format " + picture.pixelFormatName() + " cannot be analysed");
    cv::cvtColor(canvas_, rgb_, cv::COLOR_RGBA2RGB);
    rgb_.convertTo(input_, CV_32FC3, 2.0 / 255.0, -1.0);
    const int shape[] = {1, inputSize, inputSize, 3};
    // The header views input_'s interleaved floats as a batch of one, channels last, without
    // copying them.
    net_.setInput(cv::Mat(4, shape, CV_32F, input_.ptr<float>()));
    net_.forward(outputs_, outputNames);
    // Decode reads through bare pointers with no lengths, so the sizes must be checked before it
    // runs.
    if (outputs_.size() != 4 || outputs_[0].total() != 512 || outputs_[1].total() != 384 ||
        outputs_[2].total() != 512 * boxValues || outputs_[3].total() != 384 * boxValues)
        throw std::runtime_error("unexpected face model outputs");

    auto kept = suppress(
        decode(outputs_[0].ptr<float>(), outputs_[2].ptr<float>(), outputs_[1].ptr<float>(), outputs_[3].ptr<float>()),
        overlapThreshold);
    FaceObservations faces;
    for (const auto& candidate : kept) {
        // From the square input back to the picture, then to a lower-left origin.
        const double left = std::clamp((candidate.box.x * inputSize - content.x) / content.width, 0.0f, 1.0f);
        const double right = std::clamp((candidate.box.br().x * inputSize - content.x) / content.width, 0.0f, 1.0f);
        // With content 144 high starting at 56, a box top of 0.5 is input row 128 and becomes (128
        // - 56) / 144 = 0.5 of the picture.
        const double top = std::clamp((candidate.box.y * inputSize - content.y) / content.height, 0.0f, 1.0f);
        const double bottom = std::clamp((candidate.box.br().y * inputSize - content.y) / content.height, 0.0f, 1.0f);
        // A box lying wholly in the bars is clamped to zero size and dropped here.
        if (right <= left || bottom <= top) continue;
        faces.push_back({Rect::make(left, 1.0 - bottom, right - left, bottom - top), candidate.score});
    }
    return faces;
}

}  // namespace sorven
