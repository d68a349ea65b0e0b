// The analyser every VisionManager uses by default: BlazeFace for faces and
// the selfie-segmentation model for the person mask, both through OpenCV's
// dnn module. Each model is loaded on the first request that needs it; a
// model that cannot be loaded leaves its request missing for the life of the
// analyser (logged once per process). Used from one thread at a time.
#pragma once

#include <filesystem>
#include <memory>

#include "kit/compositing/vision/BlazeFaceDetector.h"
#include "kit/compositing/vision/PersonSegmenter.h"
#include "kit/compositing/vision/VisionAnalyzer.h"

namespace sorven {

class OpenCvVisionAnalyzer final : public VisionAnalyzer {
public:
    // The models of `modelsDirectory` (VisionModels.h by default).
    explicit OpenCvVisionAnalyzer(std::filesystem::path modelsDirectory = {});

    bool hasFaceRequest() override;
    bool hasPersonSegmentationRequest() override;
    VisionOutcome<FaceObservations> detectFaces(const PixelBuffer& picture) override;
    VisionOutcome<PixelBuffer> segmentPerson(const PixelBuffer& picture) override;

private:
    std::filesystem::path directory_;
    bool faceLoaded_ = false;
    bool maskLoaded_ = false;
    std::unique_ptr<BlazeFaceDetector> faces_;
    std::unique_ptr<PersonSegmenter> mask_;
};

}  // namespace sorven
