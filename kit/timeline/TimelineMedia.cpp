// The package's "Media" folder (names resolved under it, pictures copied
// in, unused pictures and recordings removed) and the camera fallback.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/core/helpers/FileHelpers.h"
#include "kit/core/helpers/NameCounter.h"
#include "kit/platform/Check.h"
#include "kit/platform/MainLoop.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/timeline/MediaFolder.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/Timeline.h"

namespace sorven {

// Dereferences the selected container unchecked, so the clip must have one. The link rule of the
// container overload below applies here too.
std::optional<std::filesystem::path> Timeline::mediaFileURL(const Clip& clip) const {
    return mediaFileURL(*clip.selectedClipContainer());
}

namespace {

// A name whose file is reached through a link is no file of the package's.
std::optional<std::filesystem::path> notThroughLink(const std::filesystem::path& media,
                                                    std::optional<std::filesystem::path> file) {
    // An empty result passes through silently, so the warning is logged only for a name that did
    // resolve but whose file lies behind a link.
    if (!file || !reachedThroughLink(media, *file)) return file;
    Log::warning("A media file of the project is reached through a link and is not used", true);
    return std::nullopt;
}

}  // namespace

// Empty for three reasons the caller cannot tell apart: the container names no recording, the name
// does not resolve under "Media", or the file is reached through a link.
std::optional<std::filesystem::path> Timeline::mediaFileURL(const ClipContainer& container) const {
    if (!container.mediaFilename) return std::nullopt;
    const auto media = mediaPathURL();
    return notThroughLink(media, resolveMediaName(media, container.mediaFilename));
}

std::optional<std::filesystem::path> Timeline::imageURL(const OverlayImage& overlay) const {
    auto name = overlay.content().imageName;
    if (!name) return std::nullopt;
    const auto media = mediaPathURL();
    return notThroughLink(media, resolveMediaName(media, name));
}

// Yields the path of the copy, whose name may differ from the source's when that name was taken,
// or the first error met. Package, folder, free name and copy follow in that order because each
// needs the one before. The project must already have a file path, as it is dereferenced here.
std::variant<std::filesystem::path, std::error_code> Timeline::copyImageToMedia(const std::filesystem::path& url) {
    const auto media = mediaPathURL();
    // Into the package that is there, or a new project's first one: a
    // package that went away is not made again around one picture.
    const auto package = ProjectFileWriter::preparePackage(
        *filePathURL(),
        hasPackage() ? ProjectFileWriter::MissingPackage::fail : ProjectFileWriter::MissingPackage::make,
        context()->newPackageRefused);
    if (package) {
        Log::error("Error copying file from: " + fileURLString(url) + " to: " + fileURLString(media) + " " +
                   package.message());
        return package;
    }
    // mkdir makes one level only, which is why the package is prepared first. EEXIST counts as
    // success: the folder may appear between the check and the call.
    if (!directoryExists(media) && ::mkdir(media.c_str(), 0755) != 0 && errno != EEXIST) {
        // errno is taken before the log text is built, since the calls made for that text could
        // overwrite it.
        const std::error_code error(errno, std::generic_category());
        Log::error("Error copying file from: " + fileURLString(url) + " to: " + fileURLString(media) + " " +
                   error.message());
        return error;
    }
    auto destination = media / url.filename();
    if (fileExists(destination)) destination = sameOrIncremented(destination, IncrementerMode::suffix);
    std::error_code error;
    // With copy_options::none an existing destination is an error, so a file that took the name
    // after the check above is not overwritten.
    std::filesystem::copy_file(url, destination, std::filesystem::copy_options::none, error);
    if (!error) return destination;
    Log::error("Error copying file from: " + fileURLString(url) + " to: " + fileURLString(destination) + " " +
               error.message());
    return error;
}

// Has to run while the current scene still holds its old overlays, because those are the
// candidates for removal. If the scene shows a.png and b.png, the new list has only b.png and no
// other scene uses a.png, then a.png is removed and b.png stays.
void Timeline::deleteUnusedOverlayImages(const std::vector<std::shared_ptr<OverlayImage>>& newOverlayImages) {
    auto current = currentScene();
    if (!current) return;
    // Housekeeping goes by the names themselves: a link in "Media" is
    // removed as an item (never its target), like any other file there.
    const auto media = mediaPathURL();
    const auto stored = [&](const OverlayImage& overlay) {
        return resolveMediaName(media, overlay.content().imageName);
    };
    std::set<std::filesystem::path> inUse;
    for (auto& each : scenes()) {
        // The current scene is left out: counting its old overlays as users would keep every
        // candidate.
        if (each->id() == current->id()) continue;
        for (auto& overlay : each->overlaysOf<OverlayImage>())
            if (auto file = stored(*overlay)) inUse.insert(file->filename());
    }
    for (auto& overlay : newOverlayImages)
        if (auto file = stored(*overlay)) inUse.insert(file->filename());
    for (auto& overlay : current->overlaysOf<OverlayImage>()) {
        auto file = stored(*overlay);
        if (!file || inUse.count(file->filename())) continue;
        // Failures are of no consequence to the user: the file only stays.
        (void)removeBelow(media, *file);
    }
}

// Recordings go to the trash before the list is emptied, as their names are read from the clips.
// Without `deleteRecordings` the files stay in "Media". Either way the project ends up with a
// fresh ambient clip for the current scene.
void Timeline::deleteAllClips(bool deleteRecordings) {
    if (deleteRecordings) {
        const auto media = mediaPathURL();
        for (auto& clip : clips()) {
            for (auto& container : clip->recordedClipContainers()) {
                auto file = resolveMediaName(media, container->mediaFilename);
                if (!file || !itemBelow(media, *file)) continue;
                // A failure is logged and the loop goes on; the clip leaves the list below even if
                // its file could not be moved.
                if (auto error = trashBelow(media, *file))
                    Log::error("Error deleting file: " + file->string() + " " + error.message());
            }
        }
    }
    clips_.set({});
    addAmbientClip(currentScene());
}

void Timeline::resetToDefaultScenes() {
    auto scenes = context_->defaultScenes();
    // front() below needs at least one scene, so an empty set of defaults stops here, before the
    // project's scenes are replaced.
    SORVEN_CHECK(!scenes.empty());
    scenes_.set(scenes);
    // Set after the list, so that the current scene is already one of the project's scenes when it
    // changes.
    setCurrentScene(scenes.front());
}

// Replaces the camera of each scene whose base layer shows one missing from the camera history.
// Scenes without a camera layer, or whose layer has no camera set, keep what they have.
void Timeline::switchToFallbackCamerasIfNeeded() {
    const auto history = context_->cameraHistory();
    const auto seen = [&](const Camera& camera) {
        return std::find(history.begin(), history.end(), camera.id()) != history.end();
    };
    for (auto& scene : scenes()) {
        auto layer = scene->baseLayer();
        if (!layer || !layer->cameraLayer()) continue;
        auto camera = (*layer->cameraLayer())->camera();
        if (!camera || seen(*camera)) continue;
        std::vector<Camera> local;
        for (auto& device : context_->videoInputs()) {
            if (Constants::dalUniqueID(device->uniqueID())) continue;
            local.push_back(Camera::avCamera(device));
        }
        // Local cameras come first and a network camera is the fallback. The argument of value_or
        // is evaluated in any case, so the network lookup runs even when a local camera was found.
        auto fallback = Camera::highestPriority(local).value_or(Camera::firstAvailableNetworkCamera());
        scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(fallback)));
    }
    // Posted whether or not a scene changed, and run in a later step of the main loop. The
    // function is copied into the task, which therefore does not need this timeline to be alive by
    // then.
    MainLoop::shared().post([start = context_->startUsedCaptureSessions] { start(); });
}

}  // namespace sorven
