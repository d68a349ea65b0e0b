// The clip exporter against the real reader, compositor (GL on llvmpipe in
// CI), movie writer and ffprobe: what the movie holds, where it starts, how
// long it is, and how failures are reported.
#include "kit/timeline/export/ClipExporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>

#include "ExportTestSupport.h"
#include "kit/core/Log.h"
#include "kit/scenes/OverlayText.h"
#include "kit/timeline/ExportWorkFiles.h"

namespace sorven {
namespace {

// How many threads of this process have a name starting with `prefix`.
int clipExporterThreads(const std::string& prefix) {
    // Linux lists one directory per thread under /proc/self/task and keeps the thread's name in
    // its comm file. The kernel cuts names to 15 characters, so a longer prefix would match
    // nothing.
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread can end between being listed and being read; the read then fails and the thread
        // is not counted. Searching backwards from position 0 matches only at the start of the
        // name.
        if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) ++count;
    }
    return count;
}

// Exports clips from a temporary project folder and checks the files that result. Most tests make
// a recording, describe a clip over part of it, and let run() export it and wait for the result;
// the probed movie is then compared with the clip's times. The tests that stop an export midway
// drive the exporter themselves, because run() returns only after waiting for the end. The partial
// movies left in the project's folder show whether an export cleaned up after itself.
class ClipExporterTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_EXPORT_GPU();
        project = std::make_unique<test::ProjectFolder>(std::vector<std::shared_ptr<Scene>>{camera, bare});
        // Only the path: no file is there until a test makes the recording.
        recording = project->media() / "c1.mp4";
    }

    struct Outcome {
        ExportResult result;
        std::vector<double> progress;
        ExportReport report;
    };

    Outcome run(const ClipPtr& clip, const std::filesystem::path& destination,
                SignExportedFile sign = test::signNothing) {
        // The signer is the one service a test replaces here; it defaults to signing nothing.
        auto exporter = ClipExporter::make(*project->timeline, *clip, destination, CompositorServices::standard(),
                                           test::exportServices(std::move(sign)), test::exportEnvironment());
        std::promise<ExportResult> done;
        // Shared with the callback, so the list lives as long as either side needs it.
        auto progress = std::make_shared<std::vector<double>>();
        exporter->exportMovie([progress](double value) { progress->push_back(value); },
                              [&done](ExportResult result) { done.set_value(std::move(result)); });
        // Taking the future after the start loses nothing: a result set earlier is kept in the
        // shared state.
        auto finished = done.get_future();
        // This thread only blocks here and runs no loop, so the export has to deliver its result
        // without help from it. The limit is generous because pictures may be drawn in software.
        EXPECT_EQ(finished.wait_for(std::chrono::minutes(5)), std::future_status::ready);
        // Read while the exporter still exists, since the report is asked of it.
        const auto report = exporter->report();
        // The exporter goes before the progress is copied and before the promise leaves scope, as
        // its callbacks use both.
        exporter.reset();
        return Outcome{finished.get(), *progress, report};
    }

    // The unfinished movies written beside the destinations in the project's folder.
    std::size_t partialMovies() const {
        std::size_t found = 0;
        // Searches subfolders too, because some destinations lie in folders below the project's
        // root. A match adds 1, anything else 0.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(project->root.path()))
            found += ExportWorkFiles::isPartialMovie(entry.path());
        return found;
    }

    // The scenes are made with the fixture, before SetUp() hands them to the project, so tests can
    // go on changing them there. This one has a camera as its base layer; the other has none.
    std::shared_ptr<Scene> camera = test::cameraScene(Camera::noCamera());
    std::shared_ptr<Scene> bare = Scene::make("Overlays only");
    std::unique_ptr<test::ProjectFolder> project;
    std::filesystem::path recording;
};

TEST_F(ClipExporterTest, ClipIsAnMpeg4MovieOfH264AndStereoAacFromZeroForTheClipsLength) {
    test::makeRecording(recording, 5.0);
    // The clip leaves out the first second and the last second and a half of the recording, so an
    // export that ignored either end would have the wrong length.
    auto clip = test::recordedClip(*camera, 1.0, 3.5, "c1.mp4");
    const auto destination = project->root / "clip.mp4";

    const auto outcome = run(clip, destination);

    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(outcome.result));
    EXPECT_EQ(std::get<std::filesystem::path>(outcome.result), destination);
    // With this option ffprobe decodes the streams and reports how many frames it really read,
    // rather than what the header claims.
    const auto probed = test::exportProbe(destination, "-count_frames");
    ASSERT_TRUE(probed);
    const auto [video, audio] = test::expectExportedClipShape(*probed);
    // 3.5 s less 1.0 s is 2.5 s; the tolerance is the length of one picture.
    EXPECT_NEAR(test::exportNumber(video, "duration"), 2.5, 1.0 / 30);
    EXPECT_NEAR(test::exportNumber(audio, "duration"), 2.5, 1.0 / 30);
    // 30 pictures a second of the recording between 1.0 s and 3.5 s.
    EXPECT_EQ(video.value("nb_read_frames", ""), "75");

    // front() and back() below need at least one value.
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
    EXPECT_GE(outcome.progress.front(), 0.0);
    EXPECT_LE(outcome.progress.back(), 1.0);
    // The last value need not be exactly 1; it has to come close.
    EXPECT_GT(outcome.progress.back(), 0.95);
}

TEST_F(ClipExporterTest, SceneWithoutBaseLayerGetsThirtyPicturesASecondTruncated) {
    test::makeRecording(recording, 4.0);
    auto text = std::make_shared<OverlayText>();
    bare->setOverlays({text});
    struct Case {
        double end;
        int frames;
    };
    // Pictures are the length times 30, cut to a whole number: 2.5 s gives 75, 2.51 s gives 75.3
    // and so 75, and 0.1 s gives 3.
    for (const Case& c : {Case{3.5, 75}, Case{3.51, 75}, Case{1.1, 3}}) {
        SCOPED_TRACE(c.end);
        auto clip = test::recordedClip(*bare, 1.0, c.end, "c1.mp4");
        // Two cases have 75 pictures, so the end time is in the name as well; an export to a file
        // that already exists is refused.
        const auto destination = project->root / ("bare" + std::to_string(c.frames) + std::to_string(c.end) + ".mp4");
        const auto outcome = run(clip, destination);
        ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(outcome.result));
        const auto probed = test::exportProbe(destination, "-count_frames");
        ASSERT_TRUE(probed);
        const auto video = test::exportStream(*probed, "video");
        EXPECT_EQ(video.value("nb_read_frames", ""), std::to_string(c.frames));
        EXPECT_NEAR(test::exportNumber(video, "start_time"), 0.0, 1e-3);
        // The length follows the whole pictures: the clip of 2.51 s has 75 of them and so a
        // picture track of 2.5 s.
        EXPECT_NEAR(test::exportNumber(video, "duration"), c.frames / 30.0, 1e-3);
        // The recording's sound still comes along.
        EXPECT_EQ(test::exportStream(*probed, "audio").value("codec_name", ""), "aac");
    }
}

TEST_F(ClipExporterTest, ReadsTheFirstRecordingWithAFileWhenTheSelectedOneHasNone) {
    test::makeRecording(project->media() / "c2.mp4", 3.0, /*withSound=*/false);
    // The selected recording, that of the camera scene, has no file name. The container added next
    // belongs to the other scene and is the only one with a file to read.
    auto clip = test::recordedClip(*camera, 0.5, 2.0, std::nullopt);
    clip->addRecordedClipContainer(std::make_shared<ClipContainer>(bare->id(), "c2.mp4"));
    const auto destination = project->root / "fallback.mp4";

    const auto outcome = run(clip, destination);

    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(outcome.result));
    const auto probed = test::exportProbe(destination, "-count_frames");
    ASSERT_TRUE(probed);
    // From 0.5 s to 2.0 s is 1.5 s, at 30 pictures a second 45.
    EXPECT_EQ(test::exportStream(*probed, "video").value("nb_read_frames", ""), "45");
    // A recording without sound leaves the sound track empty; the picture decides the end.
    EXPECT_NEAR(test::exportNumber(test::exportStream(*probed, "video"), "duration"), 1.5, 1.0 / 30);
}

TEST_F(ClipExporterTest, FailuresAreReportedAndLeaveNoMovieBehind) {
    test::makeRecording(recording, 2.0);
    std::filesystem::create_directories(project->root / "taken");
    // The contents are compared at the end, which shows an overwritten file where a check for
    // existence could not.
    std::ofstream(project->root / "taken" / "exists.mp4") << "keep me";
    struct Case {
        const char* name;
        ClipPtr clip;
        std::filesystem::path destination;
        Exporter::ExportError error;
        // The recording the report names as unreadable, and why.
        std::optional<UnreadableRecording> unreadable;
    };
    // Writing errors name no recording, and neither does a clip without an end time; reading
    // errors name exactly one. An empty reason means that the wording is left to the reader.
    const std::vector<Case> cases = {
        {"missing folder", test::recordedClip(*camera, 0, 1, "c1.mp4"), project->root / "no" / "such" / "a.mp4",
         Exporter::ExportError::writingError, std::nullopt},
        {"destination taken", test::recordedClip(*camera, 0, 1, "c1.mp4"), project->root / "taken" / "exists.mp4",
         Exporter::ExportError::writingError, std::nullopt},
        {"recording missing", test::recordedClip(*camera, 0, 1, "gone.mp4"), project->root / "gone.mp4",
         Exporter::ExportError::readingError, UnreadableRecording{"Clip", "gone.mp4", "it is missing"}},
        {"recording not a movie", test::recordedClip(*camera, 0, 1, "proj-copy.mp4"), project->root / "junk.mp4",
         Exporter::ExportError::readingError, UnreadableRecording{"Clip", "proj-copy.mp4", ""}},
        {"no recording at all", test::recordedClip(*camera, 0, 1, std::nullopt), project->root / "none.mp4",
         Exporter::ExportError::readingError, UnreadableRecording{"Clip", "", "the clip has no recording"}},
        // Refused, and named with why.
        {"recording through a link", test::recordedClip(*camera, 0, 1, "linked.mp4"), project->root / "linked.mp4",
         Exporter::ExportError::readingError,
         UnreadableRecording{"Clip", "linked.mp4", "it is reached through a symbolic link"}},
        {"open clip", test::recordedClip(*camera, 0, std::nullopt, "c1.mp4"), project->root / "open.mp4",
         Exporter::ExportError::missingEndTime, std::nullopt},
    };
    std::ofstream(project->media() / "proj-copy.mp4") << "{\"not\": \"a movie\"}";
    // The link leads to a good recording, so the link itself is the only ground for refusing it.
    std::filesystem::create_symlink(recording, project->media() / "linked.mp4");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the taken destination exists beforehand. Comparing before with after covers both
        // rules: a failed export makes no file and removes none that was there.
        const bool existed = std::filesystem::exists(c.destination);
        const auto outcome = run(c.clip, c.destination);
        // Stops here on an unexpected success, as std::get would throw for the other alternative.
        ASSERT_TRUE(std::holds_alternative<Exporter::ExportError>(outcome.result));
        EXPECT_EQ(std::get<Exporter::ExportError>(outcome.result), c.error);
        EXPECT_EQ(std::filesystem::exists(c.destination), existed);
        EXPECT_EQ(partialMovies(), 0u);
        // A movie that could not be written says why.
        if (c.error == Exporter::ExportError::writingError) EXPECT_TRUE(outcome.report.writeFailure);
        // The user is told which recording, not only that one failed.
        ASSERT_EQ(outcome.report.unreadableRecordings.size(), c.unreadable ? 1u : 0u);
        // The checks below need an entry to look at; the size was just found to be 1 when one is
        // expected.
        if (!c.unreadable) continue;
        const auto& named = outcome.report.unreadableRecordings.front();
        EXPECT_EQ(named.clipTitle, c.unreadable->clipTitle);
        EXPECT_EQ(named.fileName, c.unreadable->fileName);
        // What the reader said about a file that is there is its own business.
        if (!c.unreadable->reason.empty()) {
            EXPECT_EQ(named.reason, c.unreadable->reason);
        } else {
            // Reached by the file that is no movie: it has to be given some reason, but not that
            // it is missing, since it is there.
            EXPECT_FALSE(named.reason.empty());
            EXPECT_NE(named.reason, "it is missing");
        }
    }
    std::ifstream kept(project->root / "taken" / "exists.mp4");
    // The extra parentheses keep this from being read as the declaration of a function.
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep me");
}

TEST_F(ClipExporterTest, SignsTheFinishedMovieAndStillReportsItWhenSigningFails) {
    test::makeRecording(recording, 2.0);
    std::vector<std::string> errors;
    // Entries may be logged from another thread while this one waits in run().
    std::mutex mutex;
    // Declared after the list and the mutex, so the subscription ends before what its callback
    // uses.
    auto subscription = Log::logs().sink([&](const Log::Entry& entry) {
        std::lock_guard lock(mutex);
        if (entry.level == Log::Level::error) errors.push_back(entry.message);
    });

    // The signer sees the finished movie, readable from start to end.
    std::optional<nlohmann::json> seenBySigner;
    const auto signedMovie = project->root / "signed.mp4";
    const auto signedOutcome =
        run(test::recordedClip(*camera, 0, 1, "c1.mp4"), signedMovie,
            [&](const std::filesystem::path& movie) { seenBySigner = test::exportProbe(movie); });
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(signedOutcome.result));
    ASSERT_TRUE(seenBySigner);
    // The full second is already there when the signer runs, so it was not handed a movie still
    // being written.
    EXPECT_NEAR(test::exportNumber(seenBySigner->at("format"), "duration"), 1.0, 0.05);

    const auto unsignedMovie = project->root / "unsigned.mp4";
    // The signer throws, yet the result is still the movie's path and the file can be probed: a
    // failed signature does not fail the export.
    const auto failedOutcome =
        run(test::recordedClip(*camera, 0, 1, "c1.mp4"), unsignedMovie,
            [](const std::filesystem::path&) { throw std::runtime_error("Couldn't parse RSA key"); });
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(failedOutcome.result));
    EXPECT_TRUE(test::exportProbe(unsignedMovie));
    std::lock_guard lock(mutex);
    // The exception's text follows a fixed beginning, and the error is logged once over both
    // exports, so the signed one added none.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Error signing the video. Couldn't parse RSA key"), 1);
}

TEST_F(ClipExporterTest, ReleasingTheExporterMidwayStopsItsWorkAndReportsNothing) {
    // Composed pictures (the recording is smaller than the frame) and
    // pictures handed over as they are.
    for (const std::string size : {"320x180", "1920x1080"}) {
        SCOPED_TRACE(size);
        const auto movie = project->media() / ("long" + size + ".mp4");
        test::makeRecording(movie, 6.0, true, size);
        // Taken after the recording is made and before the exporter exists, so threads already
        // running under these names do not count as the exporter's.
        const int before = clipExporterThreads("exporter.clip") + clipExporterThreads("AssetReader") +
                           clipExporterThreads("MovieWriter");
        // The clip is a temporary that this statement alone holds, so the export must not depend
        // on the test keeping it.
        auto exporter =
            ClipExporter::make(*project->timeline, *test::recordedClip(*camera, 0, 6, movie.filename()),
                               project->root / ("cancelled" + size + ".mp4"), CompositorServices::standard(),
                               test::exportServices(test::signNothing), test::exportEnvironment());
        // Atomic because the callbacks may run on other threads, and shared so that a late call
        // would still find its counter.
        auto progressed = std::make_shared<std::atomic<double>>(0);
        auto results = std::make_shared<std::atomic<int>>(0);
        exporter->exportMovie([progressed](double value) { progressed->store(value); },
                              [results](ExportResult) { ++*results; });
        // Past a tenth the export is well under way; the check that follows makes sure it has not
        // already finished, or there would be nothing to interrupt.
        ASSERT_TRUE(test::eventually([&] { return progressed->load() > 0.1; }, std::chrono::minutes(2)));
        ASSERT_LT(progressed->load(), 1.0);
        EXPECT_GE(clipExporterThreads("exporter.clip"), 2);

        // Nothing is cancelled first: dropping the last reference has to be enough.
        exporter.reset();
        // The reading, composing and writing threads end with it, and what
        // was under way reports nothing.
        EXPECT_TRUE(test::eventually(
            [&] {
                // The three counts are added up and compared with the number before the export.
                // This is polled, as a thread may take a moment to disappear from the list.
                return clipExporterThreads("exporter.clip") + clipExporterThreads("AssetReader") +
                           clipExporterThreads("MovieWriter") ==
                       before;
            },
            std::chrono::seconds(30)));
        // Looked at once the threads are gone, when none of them can deliver a result any more.
        EXPECT_EQ(results->load(), 0);
    }
}

// Cancelling, as the application does when it ends, waits for the running
// step: the unfinished movie is gone when it returns, and no result comes;
// a movie already handed over stays. Until it is whole the movie is written
// under a name of its own, never under the destination.
TEST_F(ClipExporterTest, CancellingMidwayRemovesTheUnfinishedMovieAndAfterTheResultKeepsIt) {
    const auto movie = project->media() / "long.mp4";
    test::makeRecording(movie, 6.0, true, "320x180");
    // The first round stops an export that is running, the second one whose result has already
    // come.
    for (const bool finished : {false, true}) {
        SCOPED_TRACE(finished ? "after the result" : "midway");
        const auto destination = project->root / "cancelled.mp4";
        auto exporter = ClipExporter::make(*project->timeline, *test::recordedClip(*camera, 0, 6, movie.filename()),
                                           destination, CompositorServices::standard(),
                                           test::exportServices(test::signNothing), test::exportEnvironment());
        auto progressed = std::make_shared<std::atomic<double>>(0);
        auto results = std::make_shared<std::atomic<int>>(0);
        exporter->exportMovie([progressed](double value) { progressed->store(value); },
                              [results](ExportResult) { ++*results; });
        // The first round waits for progress beyond a tenth, the second for the single result.
        ASSERT_TRUE(test::eventually([&] { return finished ? results->load() == 1 : progressed->load() > 0.1; },
                                     std::chrono::minutes(2)));
        EXPECT_EQ(std::filesystem::exists(destination), finished);
        // Midway the movie exists only under its partial name; after the result only under its
        // destination.
        EXPECT_EQ(partialMovies(), finished ? 0u : 1u);

        exporter->cancel();
        EXPECT_EQ(std::filesystem::exists(destination), finished);
        // Checked straight after cancel() without polling, because the file has to be gone by the
        // time it returns.
        EXPECT_EQ(partialMovies(), 0u);
        exporter.reset();
        // Still 1 in the second round: cancelling after the result does not report a second time.
        EXPECT_EQ(results->load(), finished ? 1 : 0);
        // Both rounds use the same destination, and a file left there would make the next export
        // fail.
        std::filesystem::remove(destination);
    }
}

}  // namespace
}  // namespace sorven
