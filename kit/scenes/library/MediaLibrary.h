// The media library: the one folder in which the application keeps what the
// user makes (project packages, exported movies and pictures, snapshots,
// imported scene packs). It creates the folder with its two working
// sub-folders, ".processing" (files being written) and ".download" (scene
// packs being unpacked), hands out free dated names for new files, imports
// scene packs, and publishes the folder's listing as `folder`.
//
// Naming never creates or reserves anything: a name is free when asked for,
// and two callers asking at once may get the same one.
//
// Only the library makes its folders, when it is made or reloaded. A
// writer asks for a working folder ready to write into; one that is missing
// is made again only while the root is still the folder the library made.
// A library whose disk went away leaves nothing, or a bare mount point,
// where it was: anything written there would land on the disk underneath
// and look saved. That is refused with LibraryError::gone, and nothing is
// made; once the disk is back with its working folders, writing goes on.
//
// Thread-safe: every member may be called from any thread. `folder` is
// replaced by `reloadLocation` on the calling thread, where the publisher
// delivers the new folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/Atomic.h"
#include "kit/platform/Result.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/Published.h"
#include "kit/scenes/library/LibraryError.h"
#include "kit/scenes/library/LibraryFolder.h"
#include "kit/scenes/library/ScenePackImporter.h"
#include "kit/scenes/library/SorvenFileType.h"

namespace sorven {

class MediaLibrary {
public:
    using Date = std::chrono::system_clock::time_point;
    using DateFormatter = std::function<std::string(Date)>;
    // Where the library lies now; read at creation and on every reload.
    using LocationReader = std::function<std::filesystem::path()>;

    static constexpr std::string_view fileNameSuffixSeparator = "_";

    // Creates the root and its sub-folders (logging what cannot be made) and
    // starts listing the root.
    explicit MediaLibrary(LocationReader location, ScenePackLimits limits = {});
    MediaLibrary(const MediaLibrary&) = delete;
    MediaLibrary& operator=(const MediaLibrary&) = delete;

    // The library of this process, made on first use (from any thread) for
    // the folder the `libraryLocation` setting names, and kept until exit.
    // The build constants must be configured first.
    static std::shared_ptr<MediaLibrary> shared();

    // How new names show the day: the calendar year, month and day in the
    // user's time zone, "2024-05-01". Replaceable for the whole process.
    static DateFormatter fileNameDateFormatter();
    static void setFileNameDateFormatter(DateFormatter formatter);
    static std::string localDateText(Date date);

    std::shared_ptr<LibraryFolder> folder() const { return folder_.get(); }
    AnyPublisher<std::shared_ptr<LibraryFolder>> folderPublisher() const { return folder_.publisher(); }

    std::filesystem::path rootURL() const;
    std::filesystem::path processingURL() const { return rootURL() / ".processing"; }
    // Exists once the library has been made or reloaded, unless it could not
    // be created or was removed since; the import then fails in order.
    std::filesystem::path temporaryDownloadFolder() const { return rootURL() / ".download"; }
    // The same folders, there to be written into, or why not: LibraryError::gone
    // (see above), or what making a missing one again said.
    Result<std::filesystem::path> readyProcessingFolder() const { return readyWorkFolder(processingURL()); }
    Result<std::filesystem::path> readyDownloadFolder() const { return readyWorkFolder(temporaryDownloadFolder()); }

    // Why nothing new may be made in `folder` now: LibraryError::gone when
    // it is the library's root and that is no longer the folder the library
    // made (its disk went away, leaving a bare mount point). Empty for any
    // other folder, which is not the library's to judge.
    std::error_code refusesNewItemsIn(const std::filesystem::path& folder) const;

    // A free name in the root, always counted: 2024-05-01_001.mp4, then
    // _002 and so on; the lowest free number is taken, a folder counts as
    // taken.
    std::filesystem::path filePathURL(SorvenFileType type) const;
    // A free name in ".processing": 2024-05-01.mp4 while free, then the
    // day's digits count on: 2024-05-002.mp4, 2024-05-003.mp4.
    std::filesystem::path temporaryFilePathURL(SorvenFileType type) const;

    // Reads the location again, creates its folders and publishes a new
    // folder for it. Nothing at the old location is moved.
    void reloadLocation();

    // Imports a downloaded scene pack (see ScenePackImporter) into the root.
    // The caller clears the download folder afterwards, success or not.
    ScenePackResult extractDownloadedScenePack(const std::filesystem::path& archive) const;
    // The import as the scene-pack download runs it: extracts the pack, then
    // clears the download folder whether or not the import succeeded, so a
    // failed import leaves nothing behind.
    ScenePackResult importDownloadedScenePack(const std::filesystem::path& archive) const;
    // Deletes every entry of the download folder whose name does not begin
    // with "."; links are removed, never followed. Stops at the first
    // failure, which is logged.
    void clearDownloadFolder() const;

private:
    // The root as the file system knows it when the library made it.
    struct FolderIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const FolderIdentity&) const = default;
    };
    static std::optional<FolderIdentity> identityOf(const std::filesystem::path& folder);

    // `chosenNow`: the user has just set this location, which is made
    // whole; at a start, a location whose parent folder is gone is not.
    static void checkIfDirectoriesExistAndLogErrors(const std::filesystem::path& root, bool chosenNow);
    void makeFolders(const std::filesystem::path& root, bool chosenNow);
    Result<std::filesystem::path> readyWorkFolder(const std::filesystem::path& folder) const;
    std::filesystem::path currentLocation() const;
    std::string baseName(SorvenFileType type) const;

    const LocationReader location_;
    const ScenePackLimits limits_;
    Atomic<std::optional<FolderIdentity>> madeRoot_;
    Published<std::shared_ptr<LibraryFolder>> folder_;
};

}  // namespace sorven
