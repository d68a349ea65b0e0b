/*
 * Answers face and person-mask requests by handing each picture to a model wrapper that is loaded
 * when first asked for. Both requests go through their availability check, which does the loading,
 * so callers need no set-up call. Exceptions from the wrappers become error texts in the outcome.
 */
#include "kit/compositing/vision/OpenCvVisionAnalyzer.h"

#include <stdexcept>

#include "kit/compositing/vision/VisionModels.h"
#include "kit/core/Log.h"

namespace sorven {

OpenCvVisionAnalyzer::OpenCvVisionAnalyzer(std::filesystem::path modelsDirectory)
    : directory_(modelsDirectory.empty() ? vision::modelsDirectory() : std::move(modelsDirectory)) {}

bool OpenCvVisionAnalyzer::hasFaceRequest() {
    if (!faceLoaded_) {
        // Set before loading, so a failed load is remembered and not tried again on every request.
        faceLoaded_ = true;
        std::string error;
        faces_ = BlazeFaceDetector::load(directory_ / vision::faceModelFile, &error);
        if (!faces_) Log::warning("Face detection unavailable: " + error, true);
    }
    return faces_ != nullptr;
}

bool OpenCvVisionAnalyzer::hasPersonSegmentationRequest() {
    if (!maskLoaded_) {
        maskLoaded_ = true;
        std::string error;
        mask_ = PersonSegmenter::load(directory_ / vision::personSegmentationModelFile, &error);
        if (!mask_) Log::warning("Person segmentation unavailable: " + error, true);
    }
    return mask_ != nullptr;
}

// A picture the models cannot take and a network that fails both complete
// the request with an error; nothing here is a failure to perform.
VisionOutcome<FaceObservations> OpenCvVisionAnalyzer::detectFaces(const PixelBuffer& picture) {
    if (!hasFaceRequest()) return {std::nullopt, "no face model"};
    try {
        return {faces_->detect(picture), std::nullopt};
    } catch (const std::exception& e) {
        return {std::nullopt, std::string(e.what())};
    }
}

VisionOutcome<PixelBuffer> OpenCvVisionAnalyzer::segmentPerson(const PixelBuffer& picture) {
    if (!hasPersonSegmentationRequest()) return {std::nullopt, "no person segmentation model"};
    try {
        // When the segmenter can get no buffer it returns nothing, and the outcome then has
        // neither results nor an error.
        return {mask_->segment(picture), std::nullopt};
    } catch (const std::exception& e) {
        return {std::nullopt, std::string(e.what())};
    }
}

}  // namespace sorven
