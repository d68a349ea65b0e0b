// What an exporter takes from the process beside its compositor's services
// (CompositorServices.h): what signs each finished movie and what analyses
// the faces and the person of a scene that asks for it. The composition
// roots hand `standard()`; a test hands its own, and one that wants no
// signing hands a signer that does nothing.
#pragma once

#include <functional>
#include <memory>

#include "kit/compositing/vision/VisionManager.h"
#include "kit/timeline/export/ExportSigning.h"

namespace sorven {

struct ExportServices {
    using MakeVisionManager = std::function<std::unique_ptr<VisionManager>()>;

    ExportServices(SignExportedFile sign, MakeVisionManager makeVisionManager);

    // Signs a finished movie (ExportSigning.h).
    SignExportedFile sign;
    // A fresh analysis for one export, asked for on the exporter's thread.
    MakeVisionManager makeVisionManager;

    // The process's file signer, and the OpenCV analysis with its results
    // on the main loop and its face requests spaced by the host clock.
    static ExportServices standard();
};

}  // namespace sorven
