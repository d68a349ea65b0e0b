// The kinds of local source sorven-capture-probe can list and capture, each
// recognised by its identifiers. Adding a kind is one table entry in
// ProbeSourceKinds.cpp: how to tell its ids, how to list its sources and
// how to open a capture session for one.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kit/compositing/vision/VisionManager.h"
#include "kit/live/capture/CaptureSessionProtocol.h"

namespace sorven::tools {

struct ProbeSession {
    std::shared_ptr<CaptureSessionProtocol> session;
    // The session's own analysis, when it has one; otherwise the probe
    // analyses the pictures itself on their thread.
    VisionManager* vision = nullptr;
};

struct ProbeSourceKind {
    std::string name;  // "camera", …
    std::function<bool(const std::string& id)> accepts;
    // One JSON object per source, each with at least "id" and "name".
    std::function<std::vector<nlohmann::json>()> list;
    // Nothing, with the reason, when the source cannot be captured.
    std::function<std::optional<ProbeSession>(const std::string& id, std::string& error)> open;
};

// The kinds in the order they are asked; the last one accepts any id.
const std::vector<ProbeSourceKind>& probeSourceKinds();

// The camera kind (CameraProbeKind.cpp).
ProbeSourceKind cameraProbeKind();
// Displays and windows of the X server (ScreenProbeKind.cpp).
ProbeSourceKind screenProbeKind();

}  // namespace sorven::tools
