/*
 * Lists capture sessions and phones' vision managers as rows and turns a row into its cell texts.
 * Rows are only weak references, so captureRowTexts reads the state anew at each call.
 */
#include "app/debug/model/CaptureSessionRows.h"

#include "kit/live/capture/VideoDeviceCaptureSession.h"

namespace sorven::debugwindow {

namespace {

const char* mark(bool on) { return on ? "✅" : "⛔️"; }

}  // namespace

std::vector<CaptureSessionRow> captureSessionRows(
    const std::map<std::string, std::shared_ptr<CaptureSessionProtocol>>& sessions,
    const std::map<std::string, std::shared_ptr<VisionManager>>& phoneVision) {
    std::vector<CaptureSessionRow> rows;
    rows.reserve(sessions.size() + phoneVision.size());
    // Maps iterate by key, so each group is in id order; an id present in both gives two rows.
    for (const auto& [id, session] : sessions) rows.push_back({id, session, {}});
    for (const auto& [id, vision] : phoneVision) rows.push_back({id, {}, vision});
    return rows;
}

std::vector<std::string> captureRowTexts(const CaptureSessionRow& row) {
    const auto session = row.session.lock();
    // A camera session's own vision manager; it lives as long as the session.
    std::shared_ptr<VisionManager> vision = row.visionManager.lock();
    // The new pointer shares ownership with the session while pointing at its vision manager, so
    // the manager is never deleted through it.
    if (auto* camera = dynamic_cast<VideoDeviceCaptureSession*>(session.get()))
        vision = std::shared_ptr<VisionManager>(session, &camera->visionManager());
    // The order must match captureColumns.
    return {row.id, session ? session->typeName() : "Network", session ? mark(session->isRunning()) : "Unknown",
            mark(vision && vision->shouldDetectFaces()),
            mark(vision && vision->shouldGeneratePersonSegmentationMask())};
}

}  // namespace sorven::debugwindow
