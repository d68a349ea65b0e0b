/*
 * Turns abandoned notes into clips in two phases. The first walks the processing folders, lets
 * each note decide whether its movie belongs to this package, salvages and moves the movie, and
 * adds one clip for the movies no clip names yet. The second, commit, writes the project and then
 * deletes the notes. The note locks travel from Found into the Outcome, so another opening skips
 * these notes until commit has run.
 */
#include "kit/timeline/RecordingRecovery.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "kit/core/Log.h"
#include "kit/core/helpers/FileHelpers.h"
#include "kit/core/helpers/NameCounter.h"
#include "kit/media/assets/MovieLength.h"
#include "kit/media/assets/MovieSalvage.h"
#include "kit/timeline/MediaFolder.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/RecordingJournal.h"
#include "kit/timeline/Timeline.h"

namespace sorven {

namespace {

namespace fs = std::filesystem;

// Bounded: a folder flooded with names is looked through over several opens.
constexpr std::size_t maximumEntries = 100'000;

struct Found {
    fs::path journal;
    RecordingJournal::Held held;
    // The movie now in "Media", and its length.
    std::string name;
    MediaTime length;
};

// Resolves links in the part of the path that exists and accepts a missing tail, so a "Media"
// folder not made yet can still be compared.
fs::path normalFolder(const fs::path& path) {
    std::error_code error;
    auto canonical = fs::weakly_canonical(fs::absolute(path), error);
    return error ? fs::absolute(path).lexically_normal() : canonical;
}

// Looks at the entry itself: a link counts as not regular, and so does a missing file, without
// throwing.
bool isRegular(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

bool namedByClip(const Timeline& timeline, const std::string& name) {
    for (const auto& clip : timeline.clips()) {
        if (clip->selectedClipContainer()->mediaFilename == name) return true;
        for (const auto& container : clip->recordedClipContainers())
            if (container->mediaFilename == name) return true;
    }
    return false;
}

// The readable length of a movie after cutting it to its whole fragments.
std::optional<MediaTime> salvage(const fs::path& movie) {
    // The cut comes before the measuring, so the length is that of what remains in the file.
    auto kept = keepWholeMovieFragments(movie);
    if (!kept || *kept == 0) return std::nullopt;
    auto length = movieLength(movie);
    if (!length || !(*length > MediaTime::zero())) return std::nullopt;
    return *length;
}

// Treats the movies as one recording with a common start: movies of 12 s and 9 s give a single
// clip from 0 to 12 s. Needs at least one movie and one scene, because the fallback takes the
// front of each.
void addClip(Timeline& timeline, const std::vector<const Found*>& found) {
    MediaTime end = MediaTime::zero();
    for (const auto* each : found) end = std::max(end, each->length);
    const auto scenes = timeline.scenes();
    std::vector<ClipContainerPtr> containers;
    std::shared_ptr<Scene> selected;
    std::optional<std::string> selectedName;
    for (const auto& scene : scenes) {
        std::optional<std::string> name;
        const auto captureID = scene->baseLayerCaptureID();
        for (const auto* each : found)
            if (captureID && !each->held.journal.sourceID.empty() && *captureID == each->held.journal.sourceID)
                name = each->name;
        containers.push_back(std::make_shared<ClipContainer>(scene->id(), name));
        const bool current = timeline.currentScene() && timeline.currentScene()->id() == scene->id();
        // The first scene with a movie is taken, and the current scene replaces it if it has one
        // too. With movies for scenes 0 and 2, scene 2 wins when it is current; with scene 1
        // current, scene 0 stays.
        if (name && (!selected || current)) {
            selected = scene;
            selectedName = name;
        }
    }
    // The scene of a source is gone: the movie still plays in the current one.
    if (!selected) {
        selected = timeline.currentScene() ? timeline.currentScene() : scenes.front();
        selectedName = found.front()->name;
    }
    auto clips = timeline.clips();
    // The false makes the clip a recorded one, so the timeline is no longer ambient and
    // Timeline::load opens no ambient clip after it.
    clips.push_back(std::make_shared<Clip>(selected->id(), false, selected->title(), MediaTime::zero(), end,
                                           selectedName, std::move(containers)));
    timeline.setClips(std::move(clips));
}

}  // namespace

RecordingRecovery::Outcome RecordingRecovery::recover(Timeline& timeline, const fs::path& package,
                                                      const std::vector<fs::path>& processingFolders) {
    Outcome outcome;
    const fs::path packageFolder = normalFolder(package);
    const fs::path media = packageFolder / Timeline::mediaPathComponent;
    std::vector<fs::path> looked;
    std::vector<Found> found;
    for (const auto& folder : processingFolders) {
        const auto normal = normalFolder(folder);
        // Timeline::load passes the folder beside the package and the one from the context, which
        // can be the same.
        if (std::find(looked.begin(), looked.end(), normal) != looked.end()) continue;
        looked.push_back(normal);
        std::error_code error;
        std::size_t entries = 0;
        for (fs::directory_iterator it(normal, error), end; !error && it != end && entries < maximumEntries;
             it.increment(error), ++entries) {
            const auto movie = RecordingJournal::movieFor(it->path());
            if (!movie || !isRegular(it->path())) continue;
            auto opened = RecordingJournal::openUnheld(it->path());
            // Held: still being written. Unreadable: not ours to judge.
            if (!opened || !*opened) continue;
            // The lock now lives in this local: a continue below releases it, and a note that is
            // removed is unlinked while still locked.
            auto held = std::move(**opened);
            const fs::path destination = held.journal.destination;
            // "Media" was appended to the package path after its links were resolved, so a "Media"
            // that is itself a link does not match and its notes are left alone.
            if (!destination.is_absolute() || normalFolder(destination.parent_path()) != media) continue;
            const auto name = destination.filename().string();
            auto target = resolveMediaName(media, name);
            if (!target || target->parent_path() != media) continue;

            std::error_code ignored;
            if (!isRegular(*movie)) {
                // Moved before a crash, but the project never named it.
                if (isRegular(*target) && !namedByClip(timeline, name))
                    if (auto length = salvage(*target)) {
                        found.push_back({it->path(), std::move(held), name, *length});
                        continue;
                    }
                // Reached when the target is missing, already named by a clip or unreadable; the
                // note has nothing more to recover, and just the note is removed.
                fs::remove(it->path(), ignored);
                continue;
            }
            auto length = salvage(*movie);
            if (!length) {
                // The movie goes before its note: a crash in between leaves a note without a
                // movie, which the next opening handles in the branch above.
                fs::remove(*movie, ignored);
                fs::remove(it->path(), ignored);
                Log::error("A recording that was not finished could not be read and was removed: " +
                           movie->filename().string());
                outcome.removed.push_back(movie->filename().string());
                continue;
            }
            ensureDirectoryExists(media);
            // The free name is only a choice, not a reservation: if it is taken before the move,
            // the move fails, and movie and note stay for the next opening.
            if (isRegular(*target)) target = sameOrIncremented(*target, IncrementerMode::prefix);
            if (auto moved = moveMovieWithoutReplacing(*movie, *target)) {
                Log::error("A recording that was not finished could not be moved into the project: " + moved.message());
                continue;
            }
            found.push_back({it->path(), std::move(held), target->filename().string(), *length});
        }
    }
    if (found.empty()) return outcome;

    // Holds pointers into found, so found must not grow from here on.
    std::vector<const Found*> unnamed;
    for (const auto& each : found)
        if (!namedByClip(timeline, each.name)) unnamed.push_back(&each);
    if (!unnamed.empty()) addClip(timeline, unnamed);
    for (auto& each : found) {
        outcome.recovered.push_back(each.name);
        Log::warning("Recovered a recording that was not finished: " + each.name + " (" +
                     std::to_string(each.length.seconds()) + " s)");
        // found ends with this function; without this move the lock would be released before
        // commit.
        outcome.journals.emplace_back(each.journal, std::move(each.held.lock));
    }
    return outcome;
}

std::error_code RecordingRecovery::Outcome::commit(const Timeline& timeline, const fs::path& package) {
    // Nothing was recovered, so the project file is not rewritten; Timeline::load calls this on
    // each successful decode.
    if (journals.empty()) return {};
    std::error_code saved;
    try {
        // encode throws for a time that is not finite; caught here, it counts as a failed save and
        // the project still opens.
        saved = ProjectFileWriter::write(package, timeline.encode(), ProjectFileWriter::MissingPackage::fail);
    } catch (const std::exception&) {
        saved = std::make_error_code(std::errc::invalid_argument);
    }
    if (saved) {
        // Kept until the project names the movies: the next opening repeats this.
        Log::error("The recovered recordings could not be saved in the project yet: " + saved.message());
    } else {
        for (const auto& [journal, lock] : journals) {
            std::error_code ignored;
            fs::remove(journal, ignored);
        }
    }
    // Releases the locks whether or not the save worked, and makes a second commit return at once
    // without writing.
    journals.clear();
    return saved;
}

}  // namespace sorven
