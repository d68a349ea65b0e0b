// What exporting one clip needs of the project, taken in one pass on the
// project's own thread (the main loop) so the export never reads the
// project again: the recording to read and its span, the scene to compose,
// and which analyses that scene needs. A plain value.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "kit/media/MediaTime.h"
#include "kit/scenes/Scene.h"
#include "kit/timeline/export/ExportError.h"

namespace sorven {

class Clip;
class Timeline;

struct ClipExportSource {
    // The clip's title, to name it when its recording cannot be read.
    std::string clipTitle;
    // The clip's selected recording, else the first recording of the clip
    // that has a file; none when no recording of the clip has one.
    std::optional<std::filesystem::path> recording;
    // Without `recording`: the name in the project's "Media" folder of the
    // recording the clip names but that is not read, and why (it is
    // reached through a symbolic link); empty when the clip names none.
    std::string recordingName;
    std::string recordingRefusal;
    // Where the clip begins and ends in its recording.
    MediaTime relativeStartTime = MediaTime::zero();
    MediaTime relativeEndTime = MediaTime::zero();
    // Seconds from start to end.
    double duration = 0;
    // The selected recording's scene, composed over whatever recording is read.
    std::shared_ptr<Scene> scene;
    // The scene has a base layer: pictures come from the recording.
    bool hasVideo = false;
    // Pictures composed from the overlays alone, at 30 per second, when the
    // scene has no base layer: trunc(duration x 30).
    std::optional<int> originalFrameCount;
    // Automatic framing; a text or image overlay drawn behind the person.
    bool shouldDetectFaces = false;
    bool shouldGeneratePersonSegmentationMask = false;
    // Why the clip cannot be exported at all (an open clip, a scene the
    // project no longer has, a package without a folder).
    std::optional<Exporter::ExportError> error;

    // On the project's thread.
    static ClipExportSource make(const Timeline& timeline, const Clip& clip);
};

}  // namespace sorven
