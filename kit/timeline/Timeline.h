// One open project: its scenes, the current scene and the clips recorded
// from them, kept on disk as a package folder holding "proj.data" and a
// "Media" folder with the recordings and overlay images (named, never by
// path, so a package may move while open: the timeline follows its folder).
//
// Ownership: the main loop. Every operation runs there, and so does every
// published value's announcement: the folder watch only posts to the main
// loop. The project save encodes a timeline on its own queue while the main
// loop goes on; `toJson` takes what it reads in one pass.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kit/platform/FileDescriptor.h"
#include "kit/platform/reactive/Published.h"
#include "kit/scenes/JsonReader.h"
#include "kit/scenes/Scene.h"
#include "kit/timeline/Clip.h"
#include "kit/timeline/ProjectContext.h"

namespace sorven {

class FolderMonitor;
class OverlayImage;

class Timeline : public std::enable_shared_from_this<Timeline> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static constexpr std::string_view projectFileName = "proj.data";
    static constexpr std::string_view mediaPathComponent = "Media";
    // Larger project files are refused unread.
    static constexpr std::size_t maximumProjectFileBytes = 32 * 1024 * 1024;
    // Projects with more scenes are refused: real ones hold a handful, and
    // each scene costs a live tile, a compositor and its pictures.
    static constexpr std::size_t maximumScenes = 1000;

    // Why a project could not be opened, with the bytes of "proj.data" when
    // they could be read.
    struct LoadError {
        std::optional<std::string> data;
        // Why "proj.data" could not be read or decoded, in words
        // ("\"proj.data\": a named pipe, not a regular file").
        std::string reason;
        // The reason as the log may carry it: the decoder's words can quote
        // the file's values, so a damaged file is named by the kind of
        // failure and where it is ("\"proj.data\" is damaged: typeMismatch
        // at scenes[0]").
        std::string loggedReason;
        // What of the bytes may be logged: their length and SHA-256 digest
        // ("1234 bytes, SHA-256 9f86…"), "no data" when there are none. Never
        // the bytes themselves: errors leave the machine with the hosted log,
        // and a package from outside may hold anything of the user's.
        std::string dataString() const;
    };
    using LoadResult = std::variant<std::shared_ptr<Timeline>, LoadError>;

    struct SplitResult {
        ClipPtr originalClip;
        int originalClipIndex = 0;
        ClipPtr firstClip;
        ClipPtr secondClip;
    };
    struct MergeResult {
        ClipPtr originalFirstClip;
        ClipPtr originalSecondClip;
        ClipPtr mergedClip;
        Clip::MergeDirection direction;
        // The two positions before the merge, lower first.
        int rangeLower = 0;
        int rangeUpper = 0;
    };

    // A new project: default scenes, one open ambient clip, a fresh folder
    // name from the context (nothing is created on disk). Every project
    // reads the rest of the application through its context, never null.
    static std::shared_ptr<Timeline> make(std::shared_ptr<const ProjectContext> context);
    // Opens the package at `folder`. "proj.data" is read relative to the
    // folder without following a link: one in its place is refused. Its
    // local cameras are read with those the context lists now, and an image
    // layer stored without a picture (the set-up scene's invitation, held
    // in memory only) shows the invitation again.
    static LoadResult load(const std::filesystem::path& folder, std::shared_ptr<const ProjectContext> context);

    Timeline(Passkey, std::shared_ptr<const ProjectContext> context);
    ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    const std::shared_ptr<const ProjectContext>& context() const { return context_; }
    int version() const { return version_; }
    std::optional<std::filesystem::path> filePathURL() const { return filePathURL_.get(); }
    AnyPublisher<std::optional<std::filesystem::path>> filePathURLPublisher() const { return filePathURL_.publisher(); }
    // The package's "Media" folder; requires the folder.
    std::filesystem::path mediaPathURL() const;
    // Whether the package folder has been on disk: the project was opened
    // from it, or saved into it once. Until then a save may make the folder;
    // afterwards a missing folder is one that went away, never made again.
    bool hasPackage() const { return hasPackage_; }
    // A save wrote "proj.data" into the package folder.
    void packageWasWritten() { hasPackage_ = true; }

    std::vector<std::shared_ptr<Scene>> scenes() const { return scenes_.get(); }
    void setScenes(std::vector<std::shared_ptr<Scene>> scenes) { scenes_.set(std::move(scenes)); }
    AnyPublisher<std::vector<std::shared_ptr<Scene>>> scenesPublisher() const { return scenes_.publisher(); }

    std::shared_ptr<Scene> currentScene() const { return currentScene_.get(); }
    // Runs the current-scene reactions (index, re-scrub, ambient or recorded clip).
    void setCurrentScene(std::shared_ptr<Scene> scene);
    AnyPublisher<std::shared_ptr<Scene>> currentScenePublisher() const { return currentScene_.publisher(); }

    std::vector<ClipPtr> clips() const { return clips_.get(); }
    void setClips(std::vector<ClipPtr> clips) { clips_.set(std::move(clips)); }
    AnyPublisher<std::vector<ClipPtr>> clipsPublisher() const { return clips_.publisher(); }

    // Every clip ambient (also when there are none).
    bool isAmbient() const;

    // Ambient log: while the project is ambient, closes the open ambient
    // clip now and opens one for `scene`; returns whether it was ambient.
    bool addAmbientClip(const std::shared_ptr<Scene>& scene);
    // Reads the pictures of the image overlays from "Media"; a layer stored
    // without a picture gets the set-up scene's invitation.
    void loadOverlayImages();

    // --- Editing -------------------------------------------------------
    void addRecordedClip(const std::shared_ptr<Scene>& scene);
    void endLastRecordedClip();
    // Removes the recorded clips that are not among `kept` (by id) and whose
    // recordings are none of them in "Media": a recording that failed before
    // anything of it could be read leaves no clip behind. How many went.
    std::size_t removeClipsWithoutRecordings(const std::vector<UuidBytes>& kept);
    std::optional<SplitResult> splitClip(const ClipPtr& clip, double progress);
    std::optional<MergeResult> mergeClip(const ClipPtr& clip, Clip::MergeDirection direction);
    void postFillRecordedClipContainers(const Scene& from, const Scene& to);
    std::shared_ptr<Scene> scene(const UuidBytes& id) const;
    ClipPtr clip(const UuidBytes& id) const;
    double totalDuration() const;
    double partialDuration(const Clip& until, double progress) const;

    // --- Media ---------------------------------------------------------
    // A name from the project resolved under "Media": nothing when absent,
    // and nothing (logged once) when it is empty, absolute, holds NUL,
    // leaves "Media" or is reached through a link. The file need not exist.
    std::optional<std::filesystem::path> mediaFileURL(const Clip& clip) const;
    std::optional<std::filesystem::path> mediaFileURL(const ClipContainer& container) const;
    std::optional<std::filesystem::path> imageURL(const OverlayImage& overlay) const;
    // Copies a picture into "Media" under a free name (logo.png, logo_001.png, …).
    std::variant<std::filesystem::path, std::error_code> copyImageToMedia(const std::filesystem::path& url);
    // Removes the current scene's image files that neither another scene
    // nor `newOverlayImages` uses.
    void deleteUnusedOverlayImages(const std::vector<std::shared_ptr<OverlayImage>>& newOverlayImages);
    // Empties the clips (moving their recordings to the Trash when asked)
    // and starts a new ambient clip.
    void deleteAllClips(bool deleteRecordings);
    void resetToDefaultScenes();
    // Gives scenes whose camera this machine has never seen the best local
    // camera, else the first phone that connects.
    void switchToFallbackCamerasIfNeeded();

    // --- Project file --------------------------------------------------
    // The stored form; throws std::domain_error for a time that is not finite.
    nlohmann::json toJson() const;
    // The stored form, pretty-printed with sorted keys.
    std::string encode() const;
    // Throws JsonDecodingError. The result has no folder yet.
    static std::shared_ptr<Timeline> fromJson(const nlohmann::json& value,
                                              std::shared_ptr<const ProjectContext> context);
    // Bounded parse, then `fromJson`. Throws JsonDecodingError.
    static std::shared_ptr<Timeline> decode(std::string_view bytes, std::shared_ptr<const ProjectContext> context);

private:
    void setFilePathURL(const std::filesystem::path& url);
    void startMonitor(const std::filesystem::path& url);
    void folderDidChange();
    void closeCrashedRecordings(const std::filesystem::path& mediaFolder);

    const std::shared_ptr<const ProjectContext> context_;
    int version_ = 1;
    Published<std::optional<std::filesystem::path>> filePathURL_{std::nullopt};
    Published<std::vector<std::shared_ptr<Scene>>> scenes_;
    Published<std::shared_ptr<Scene>> currentScene_{nullptr};
    int currentSceneIndex_ = 0;
    std::unique_ptr<FolderMonitor> projectMonitor_;
    // The package folder itself, whose current path the kernel keeps.
    std::unique_ptr<FileDescriptor> packageDescriptor_;
    bool hasPackage_ = false;
    Published<std::vector<ClipPtr>> clips_;
};

}  // namespace sorven
