// The capture page's table: one row per capture session of the session
// manager, then one per phone's vision manager of the router, each with
// its type, running state and vision switches as the page shows them.
//
// Rows hold their session and vision manager weakly: a source that has gone
// shows as a phone's row does ("Network", "Unknown").
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/compositing/vision/VisionManager.h"
#include "kit/live/capture/CaptureSessionProtocol.h"

namespace sorven::debugwindow {

struct CaptureSessionRow {
    std::string id;
    std::weak_ptr<CaptureSessionProtocol> session;
    std::weak_ptr<VisionManager> visionManager;
};

inline constexpr std::string_view captureColumns[] = {"ID", "Type", "Running", "Detecting Faces", "Masking Person"};

std::vector<CaptureSessionRow> captureSessionRows(
    const std::map<std::string, std::shared_ptr<CaptureSessionProtocol>>& sessions,
    const std::map<std::string, std::shared_ptr<VisionManager>>& phoneVision);

// The texts of a row, in column order.
std::vector<std::string> captureRowTexts(const CaptureSessionRow& row);

}  // namespace sorven::debugwindow
