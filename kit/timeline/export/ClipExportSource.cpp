/*
 * Gathers from the project what exporting one clip needs: its scene, recording file, time range
 * and the picture analysis to run. The value is filled step by step and returned early with
 * `error` set at the first problem, so `error` has to be looked at before the rest is used. A
 * recording that cannot be used is no such problem: the source goes on without it and carries its
 * name and the reason instead.
 */
#include "kit/timeline/export/ClipExportSource.h"

#include <cmath>

#include "kit/core/FPS.h"
#include "kit/core/Log.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayText.h"
#include "kit/timeline/Clip.h"
#include "kit/timeline/MediaFolder.h"
#include "kit/timeline/Timeline.h"

namespace sorven {

namespace {

// One masked overlay of the kind is enough; an unset flag counts as not masked.
template <class Kind>
bool anyMasked(const Scene& scene) {
    for (const auto& overlay : scene.overlaysOf<Kind>())
        if (overlay->content().isMasked.value_or(false)) return true;
    return false;
}

// Tries the selected container, then the first one that has a name, and no further. With
// containers unnamed, A and B, the answer for A is returned even when it is empty, and B is not
// tried.
std::optional<std::filesystem::path> recordingOf(const Timeline& timeline, const Clip& clip) {
    if (auto url = timeline.mediaFileURL(clip)) return url;
    for (const auto& container : clip.recordedClipContainers())
        if (container->mediaFilename) return timeline.mediaFileURL(*container);
    return std::nullopt;
}

// The recording the clip names, as recordingOf picks it, when it is not
// read: its name and why.
void noteRefusedRecording(const Timeline& timeline, const Clip& clip, ClipExportSource& source) {
    ClipContainerPtr named = clip.selectedClipContainer();
    if (!named || !named->mediaFilename)
        for (const auto& container : clip.recordedClipContainers())
            if (container->mediaFilename) {
                named = container;
                break;
            }
    // No container names a recording, so nothing was refused and both fields stay as they were.
    if (!named || !named->mediaFilename) return;
    source.recordingName = *named->mediaFilename;
    const auto media = timeline.mediaPathURL();
    const auto file = resolveMediaName(media, named->mediaFilename);
    // The reasons follow the order in which mediaFileURL rules a file out; the last one covers
    // what is left.
    source.recordingRefusal = !file ? "its name is not a file of the project's Media folder"
                              : reachedThroughLink(media, *file) ? "it is reached through a symbolic link"
                                                                 : "it cannot be read";
}

}  // namespace

ClipExportSource ClipExportSource::make(const Timeline& timeline, const Clip& clip) {
    ClipExportSource source;
    source.clipTitle = clip.title;
    // Checked first because the time calculations further down dereference the end time.
    if (!clip.endTime) {
        Log::error("Cannot export " + clip.description() + ": it has no end time");
        source.error = Exporter::ExportError::missingEndTime;
        return source;
    }
    source.scene = timeline.scene(clip.selectedClipContainer()->sceneID);
    if (!source.scene) {
        Log::error("Cannot export " + clip.description() + ": the project has no scene for its recording");
        source.error = Exporter::ExportError::readingError;
        return source;
    }
    if (!timeline.filePathURL()) {
        Log::error("Cannot export " + clip.description() + ": the project has no folder");
        source.error = Exporter::ExportError::readingError;
        return source;
    }
    source.recording = recordingOf(timeline, clip);
    if (!source.recording) noteRefusedRecording(timeline, clip, source);
    source.relativeStartTime = clip.startTime;
    // Both ends count from the same origin as the clip's start: a start of 10 s and an end of 25 s
    // give 10 + 15 = 25 s here and a duration of 15.
    source.relativeEndTime = clip.startTime + (*clip.endTime - clip.startTime);
    source.duration = (*clip.endTime - clip.startTime).seconds();
    // The finite test is needed beside the comparison, since NaN is not less than 0. A duration of
    // exactly 0 passes.
    if (!std::isfinite(source.duration) || source.duration < 0) {
        Log::error("Cannot export " + clip.description() + ": its times are not a span");
        source.error = Exporter::ExportError::timingError;
        return source;
    }
    source.hasVideo = source.scene->baseLayer().has_value();
    // Without a base layer the frame count comes from the duration, cut down to whole frames: at a
    // rate of 30, 2.75 s would give 82.5 and so 82.
    if (!source.hasVideo)
        source.originalFrameCount = static_cast<int>(std::trunc(source.duration * rawValue(FPS::standard)));
    source.shouldDetectFaces = source.scene->isAutoFraming();
    source.shouldGeneratePersonSegmentationMask =
        anyMasked<OverlayText>(*source.scene) || anyMasked<OverlayImage>(*source.scene);
    return source;
}

}  // namespace sorven
