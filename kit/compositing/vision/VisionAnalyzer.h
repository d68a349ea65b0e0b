// What performs the vision requests of one VisionManager: face rectangles
// and the person mask of a picture. The manager owns one analyser for its
// per-frame requests (which may keep state across the pictures of its
// source) and one for its one-shots; each is used from one thread at a time.
//
// A request has two ways to fail, which the manager treats differently:
// completing with an error (the outcome's `error`; logged) and failing to be
// performed at all (a thrown VisionPerformError; dropped on the per-frame
// path, logged by the one-shots).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "kit/compositing/vision/FaceObservation.h"
#include "kit/media/PixelBuffer.h"

namespace sorven {

class VisionPerformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class T>
struct VisionOutcome {
    // The request's results; nothing when it produced none.
    std::optional<T> results;
    // The request completed with this error (then `results` means nothing).
    std::optional<std::string> error;
};

class VisionAnalyzer {
public:
    virtual ~VisionAnalyzer() = default;

    // Whether each request exists at all (its model could be loaded). A
    // missing request is never performed.
    virtual bool hasFaceRequest() = 0;
    virtual bool hasPersonSegmentationRequest() = 0;

    // Face rectangles, an empty list when the picture shows none.
    virtual VisionOutcome<FaceObservations> detectFaces(const PixelBuffer& picture) = 0;
    // The person mask: an 'L00h' buffer of the picture's size, 1 where the
    // picture shows a person and 0 elsewhere.
    virtual VisionOutcome<PixelBuffer> segmentPerson(const PixelBuffer& picture) = 0;
};

}  // namespace sorven
