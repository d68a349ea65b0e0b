// The timeline exporter over real clip exports: the clips' movies joined
// end to end by the plan, the index ahead of the media data, progress over
// the whole project, and which clip failures end the export.
#include "kit/timeline/export/TimelineExporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <regex>

#include "ExportTestSupport.h"
#include "kit/core/Log.h"
#include "kit/timeline/signing/VideoSigningError.h"

namespace sorven {
namespace {

// Runs whole exports of small projects and checks the movie as ffprobe reads it, the plan, the
// progress, the report and what stays on disk. The common path sets the project's clips, starts
// the exporter, waits on a promise that the completion callback fulfils and gathers the results in
// one outcome. The signing callback doubles as a probe, because it sees each clip's movie as well
// as the final one. Tests that need their own signing callback, or that cancel half-way, build the
// exporter themselves.
class TimelineExporterTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_EXPORT_GPU();
        // The scene is a member with an initialiser, so it exists before this runs; the tests make
        // their clips from the same scene the project is given here.
        project = std::make_unique<test::ProjectFolder>(std::vector<std::shared_ptr<Scene>>{camera});
    }

    // What one export gave, copied out so that tests can read it once the exporter is gone. The
    // plan may be absent, so tests assert it before they look at its segments.
    struct TimelineOutcome {
        ExportResult result;
        std::vector<double> progress;
        std::optional<CompositionPlan> plan;
        std::vector<std::filesystem::path> signedFiles;
        ExportReport report;
    };

    // Blocks until the export has ended. The clips given replace those of an earlier call, so a
    // test can run several exports on one project, each with its own list of signed files.
    TimelineOutcome exportTimeline(const std::vector<ClipPtr>& clips, const std::filesystem::path& destination) {
        project->timeline->setClips(clips);
        TimelineExporter::Environment environment;
        environment.processingFolder = project->processing;
        environment.clip = test::exportEnvironment();
        // The signing callback holds its own references to the list and its lock, so both live as
        // long as the exporter may call it. It writes while the export runs, hence the lock.
        auto signedFiles = std::make_shared<std::vector<std::filesystem::path>>();
        auto signedMutex = std::make_shared<std::mutex>();
        // Each clip's movie is a work file that goes with the export: a link
        // made when it is signed keeps it for the checks.
        const auto kept = project->root / "kept";
        std::filesystem::create_directories(kept);
        SignExportedFile sign = [signedFiles, signedMutex, kept](const std::filesystem::path& movie) {
            std::lock_guard lock(*signedMutex);
            signedFiles->push_back(movie);
            // The overload with an error code does not throw, so a link that cannot be made is not
            // taken for a failed signing. A hard link is a second name for the same data, which
            // therefore outlives the removal of the work file.
            std::error_code ignored;
            std::filesystem::create_hard_link(movie, kept / movie.filename(), ignored);
        };
        auto exporter = TimelineExporter::make(project->timeline, destination, CompositorServices::standard(),
                                               test::exportServices(std::move(sign)), environment);
        auto progress = std::make_shared<std::vector<double>>();
        std::promise<ExportResult> done;
        // This list has no lock: reading it relies on progress calls having ended by the time the
        // result is delivered.
        exporter->exportMovie([progress](double value) { progress->push_back(value); },
                              [&done](ExportResult result) { done.set_value(std::move(result)); });
        auto finished = done.get_future();
        EXPECT_EQ(finished.wait_for(std::chrono::minutes(10)), std::future_status::ready);
        // Braced initialisers are evaluated from left to right, so `get()` comes first and the
        // progress, plan and report are read only after the result is in. The signed files stay
        // empty here and are filled in below.
        TimelineOutcome outcome{finished.get(), *progress, exporter->compositionPlan(), {}, exporter->report()};
        // The plan and the report come from the exporter, so they had to be copied before this;
        // the signed files are read after it, when the exporter can add no more.
        exporter.reset();
        std::lock_guard lock(*signedMutex);
        outcome.signedFiles = *signedFiles;
        return outcome;
    }

    // Lists every entry whatever its kind; callers look for the .mp4 extension themselves. The
    // folder must exist, as the iterator throws otherwise, so this cannot be used once a test has
    // removed it.
    std::vector<std::filesystem::path> processedMovies() const {
        std::vector<std::filesystem::path> movies;
        for (const auto& entry : std::filesystem::directory_iterator(project->processing))
            movies.push_back(entry.path());
        return movies;
    }

    std::shared_ptr<Scene> camera = test::cameraScene(Camera::noCamera());
    std::unique_ptr<test::ProjectFolder> project;
};

TEST_F(TimelineExporterTest, ClipsOfFiveSevenAndFourSecondsMakeOneSixteenSecondMovieIndexFirst) {
    test::makeRecording(project->media() / "c1.mp4", 17.0, true, "160x90");
    // The numbers are start and end within the recording, not start and length: 0 to 5, 5 to 12
    // and 12 to 16 last 5, 7 and 4 s. The recording's 17 s leave a second to spare after the last
    // clip.
    const std::vector<ClipPtr> clips = {test::recordedClip(*camera, 0, 5, "c1.mp4"),
                                        test::recordedClip(*camera, 5, 12, "c1.mp4"),
                                        test::recordedClip(*camera, 12, 16, "c1.mp4")};
    const auto destination = project->root / "timeline.mp4";

    const auto outcome = exportTimeline(clips, destination);

    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(outcome.result));
    ASSERT_TRUE(outcome.plan);
    const auto& plan = *outcome.plan;
    ASSERT_EQ(plan.instruction.layerInstructions.size(), 3u);
    // Each layer turns transparent where its clip ends on the joined time line: 5, then 5 + 7 =
    // 12, then 12 + 4 = 16.
    const double expected[] = {5, 12, 16};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(plan.instruction.layerInstructions[i].time.seconds(), expected[i], 1e-6);
        EXPECT_EQ(plan.instruction.layerInstructions[i].opacity, 0.0);
    }
    EXPECT_EQ(plan.instruction.start, MediaTime::zero());
    EXPECT_NEAR(plan.instruction.end.seconds(), 16.0, 1e-6);

    const auto probed = test::exportProbe(destination, "-count_frames");
    ASSERT_TRUE(probed);
    const auto video = test::exportStream(*probed, "video");
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(video.value("width", 0), 1920);
    // 16 s at 30 pictures a second. A picture lost or doubled where two clips meet would change
    // this count, though the duration might still pass.
    EXPECT_EQ(video.value("nb_read_frames", ""), "480");
    EXPECT_NEAR(test::exportNumber(video, "duration"), 16.0, 1.0 / 30);
    // Sound is coded in packets, so it need not end exactly with the pictures: an AAC packet of
    // 1024 samples lasts about 21 ms at 48 kHz.
    EXPECT_NEAR(test::exportNumber(test::exportStream(*probed, "audio"), "duration"), 16.0, 0.05);
    // Nothing lost on the way.
    EXPECT_FALSE(outcome.report.degraded()) << outcome.report.description();
    EXPECT_EQ(outcome.report.pictures, 480);
    EXPECT_EQ(outcome.report.picturesWritten, 480);
    EXPECT_NEAR(outcome.report.movieSeconds, 16.0, 1.0 / 30);
    // The expected length is the sum of the clips' lengths, 5 + 7 + 4, and so is compared more
    // strictly than the length of the movie made.
    EXPECT_DOUBLE_EQ(outcome.report.expectedSeconds, 16.0);

    const auto boxes = test::exportTopLevelBoxes(destination);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    // Both boxes must be found before they are compared: with no mdat, its iterator would be the
    // end and any moov would seem to come first.
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov, mdat);

    // The clips' packets were copied, not encoded again.
    std::vector<int> clipPackets;
    // Lines up the packet sizes of the clips' movies in plan order, read through the kept links
    // because the work files are gone. A second encoding would hardly give the same run of sizes,
    // so equal lists stand for copied packets.
    for (const auto& segment : plan.segments) {
        const auto sizes = test::exportPacketSizes(project->root / "kept" / segment.url.filename(), "v:0");
        clipPackets.insert(clipPackets.end(), sizes.begin(), sizes.end());
    }
    EXPECT_EQ(test::exportPacketSizes(destination, "v:0"), clipPackets);

    // The clips' movies were named by a UUID in the processing folder, and
    // went when the export ended.
    const std::regex uuidName("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mp4");
    for (const auto& segment : plan.segments) {
        EXPECT_EQ(segment.url.parent_path(), project->processing);
        EXPECT_TRUE(std::regex_match(segment.url.filename().string(), uuidName)) << segment.url;
    }
    for (const auto& movie : processedMovies()) EXPECT_NE(movie.extension(), ".mp4") << movie;
    // Each clip's movie and then the final one.
    ASSERT_EQ(outcome.signedFiles.size(), 4u);
    EXPECT_EQ(outcome.signedFiles.back(), destination);
}

TEST_F(TimelineExporterTest, ProgressCountsTheProjectsLengthAcrossClips) {
    // 1 s and 3 s: the same shares as 10 s and 30 s.
    test::makeRecording(project->media() / "c1.mp4", 4.5, true, "160x90");
    const std::vector<ClipPtr> clips = {test::recordedClip(*camera, 0, 1, "c1.mp4"),
                                        test::recordedClip(*camera, 1, 4, "c1.mp4")};

    const auto outcome = exportTimeline(clips, project->root / "progress.mp4");

    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(outcome.result));
    const auto& progress = outcome.progress;
    ASSERT_FALSE(progress.empty());
    // Equal neighbours pass: progress may stand still but must not go back, not even where one
    // clip ends and the next begins.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The first clip's 30 pictures never pass its quarter.
    const auto firstClip = std::vector<double>(progress.begin(), progress.begin() + 30);
    // The first clip is 1 s of 4 s, so it may reach 0.25 and no more; the small margin is for
    // rounding.
    EXPECT_LE(*std::max_element(firstClip.begin(), firstClip.end()), 0.25 + 1e-9);
    // Half-way through the second clip: (3 x 0.5 + 1) / 4.
    EXPECT_NE(std::find_if(progress.begin(), progress.end(), [](double p) { return std::abs(p - 0.625) < 1e-9; }),
              progress.end());
    EXPECT_EQ(progress.back(), 1.0);
}

// The cases share one project and their order matters: the last one deletes the processing folder,
// which the ones before it still need.
TEST_F(TimelineExporterTest, UnreadableClipIsLeftOutAndOtherFailuresEndTheExport) {
    test::makeRecording(project->media() / "c1.mp4", 2.5, true, "160x90");
    {
        const auto destination = project->root / "skipped.mp4";
        const auto outcome = exportTimeline(
            {test::recordedClip(*camera, 0, 1, "c1.mp4"), test::recordedClip(*camera, 0, 1, "missing.mp4"),
             test::recordedClip(*camera, 1, 2, "c1.mp4")},
            destination);
        // Leaving a clip out still counts as success, so the result alone does not show the loss;
        // only the report does. The missing clip stands in the middle to show that the export goes
        // on after it: 30 + 30 = 60 pictures.
        ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(outcome.result));
        ASSERT_TRUE(outcome.plan);
        EXPECT_EQ(outcome.plan->segments.size(), 2u);
        const auto probed = test::exportProbe(destination, "-count_frames");
        ASSERT_TRUE(probed);
        EXPECT_EQ(test::exportStream(*probed, "video").value("nb_read_frames", ""), "60");
        // A movie without one of its clips is not what was asked for.
        EXPECT_EQ(outcome.report.clipsLeftOut, 1);
        ASSERT_EQ(outcome.report.unreadableRecordings.size(), 1u);
        EXPECT_EQ(outcome.report.unreadableRecordings[0].fileName, "missing.mp4");
        EXPECT_EQ(outcome.report.unreadableRecordings[0].reason, "it is missing");
        EXPECT_NEAR(outcome.report.movieSeconds, 2.0, 1.0 / 30);
        // The expected length still counts the clip left out, 1 + 1 + 1 s, against the 2 s that
        // were made.
        EXPECT_DOUBLE_EQ(outcome.report.expectedSeconds, 3.0);
        EXPECT_TRUE(outcome.report.degraded());
    }
    {
        const auto destination = project->root / "stopped.mp4";
        const auto outcome = exportTimeline(
            {test::recordedClip(*camera, 0, 1, "c1.mp4"), test::recordedClip(*camera, 1, std::nullopt, "c1.mp4"),
             test::recordedClip(*camera, 1, 2, "c1.mp4")},
            destination);
        // Unlike a missing recording, a clip without an end time stops everything, although the
        // clip after it could be read.
        ASSERT_TRUE(std::holds_alternative<Exporter::ExportError>(outcome.result));
        EXPECT_EQ(std::get<Exporter::ExportError>(outcome.result), Exporter::ExportError::missingEndTime);
        EXPECT_FALSE(std::filesystem::exists(destination));
        // The first clip's movie was written before the export stopped: a
        // failed export leaves no work file behind either.
        for (const auto& movie : processedMovies()) EXPECT_NE(movie.extension(), ".mp4") << movie;
    }
    {
        // Every recording missing: the export failed reading them, and says which.
        const auto destination = project->root / "unread.mp4";
        const auto outcome = exportTimeline(
            {test::recordedClip(*camera, 0, 1, "gone-a.mp4"), test::recordedClip(*camera, 0, 1, "gone-b.mp4")},
            destination);
        ASSERT_TRUE(std::holds_alternative<Exporter::ExportError>(outcome.result));
        EXPECT_EQ(std::get<Exporter::ExportError>(outcome.result), Exporter::ExportError::readingError);
        EXPECT_FALSE(std::filesystem::exists(destination));
        // Both are named, in clip order: the export does not stop at the first recording it cannot
        // read, and fails only when no clip is left.
        ASSERT_EQ(outcome.report.unreadableRecordings.size(), 2u);
        EXPECT_EQ(outcome.report.unreadableRecordings[0].fileName, "gone-a.mp4");
        EXPECT_EQ(outcome.report.unreadableRecordings[1].fileName, "gone-b.mp4");
        EXPECT_EQ(outcome.report.unreadableRecordings[1].reason, "it is missing");
    }
    {
        // Nothing to join is an error, not a success without a movie.
        const auto destination = project->root / "empty.mp4";
        const auto outcome = exportTimeline({}, destination);
        ASSERT_TRUE(std::holds_alternative<Exporter::ExportError>(outcome.result));
        EXPECT_EQ(std::get<Exporter::ExportError>(outcome.result), Exporter::ExportError::writingError);
        EXPECT_FALSE(std::filesystem::exists(destination));
        // An empty project fails before any movie exists, so there is nothing to sign.
        EXPECT_TRUE(outcome.signedFiles.empty());
    }
    {
        // The processing folder went away with its disk: it is not made
        // again, and the report says why nothing was written.
        std::filesystem::remove_all(project->processing);
        const auto destination = project->root / "gone.mp4";
        const auto outcome = exportTimeline({test::recordedClip(*camera, 0, 1, "c1.mp4")}, destination);
        ASSERT_TRUE(std::holds_alternative<Exporter::ExportError>(outcome.result));
        EXPECT_EQ(std::get<Exporter::ExportError>(outcome.result), Exporter::ExportError::writingError);
        // The result is the same writing error an empty project gives, so the cause has to be read
        // from the report.
        EXPECT_EQ(outcome.report.writeFailure, std::errc::no_such_file_or_directory);
        EXPECT_FALSE(std::filesystem::exists(project->processing));
        EXPECT_FALSE(std::filesystem::exists(destination));
    }
}

// Signing is tried for three clips and the final movie, and fails each time. The export must still
// succeed, and the failures must add up to one warning that names the final movie.
TEST_F(TimelineExporterTest, WithoutASigningKeyTheMovieIsMadeAndThatIsSaidOnceAsAWarning) {
    test::makeRecording(project->media() / "c1.mp4", 3.0, true, "160x90");
    project->timeline->setClips({test::recordedClip(*camera, 0, 1, "c1.mp4"),
                                 test::recordedClip(*camera, 1, 2, "c1.mp4"),
                                 test::recordedClip(*camera, 2, 3, "c1.mp4")});
    std::vector<Log::Entry> entries;
    std::mutex mutex;
    // Entries may be logged while the test's thread waits, hence the lock. The sink refers to
    // locals of this test, so the subscription has to be cancelled before they go.
    auto subscription = Log::logs().sink([&](const Log::Entry& entry) {
        std::lock_guard lock(mutex);
        // Matches any warning or error that mentions signing, so one about a single clip would be
        // counted too and fail the test.
        if (entry.level >= Log::Level::warning && entry.message.find("sign") != std::string::npos)
            entries.push_back(entry);
    });
    TimelineExporter::Environment environment;
    environment.processingFolder = project->processing;
    environment.clip = test::exportEnvironment();
    // The shipped settings: every signing finds no key.
    SignExportedFile sign = [](const std::filesystem::path&) {
        throw VideoSigningError(VideoSigningError::Case::keyNotConfigured);
    };
    const auto destination = project->root / "unsigned.mp4";
    auto exporter = TimelineExporter::make(project->timeline, destination, CompositorServices::standard(),
                                           test::exportServices(std::move(sign)), environment);
    std::promise<ExportResult> done;
    exporter->exportMovie([](double) {}, [&done](ExportResult result) { done.set_value(std::move(result)); });
    auto finished = done.get_future();
    ASSERT_EQ(finished.wait_for(std::chrono::minutes(10)), std::future_status::ready);
    EXPECT_TRUE(std::holds_alternative<std::filesystem::path>(finished.get()));
    // The exporter goes first and the subscription second, so anything logged while the exporter
    // shuts down is still caught.
    exporter.reset();
    subscription.cancel();

    std::lock_guard lock(mutex);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, Log::Level::warning);
    EXPECT_EQ(entries[0].message, "The exported movie unsigned.mp4 is not signed: no signing key is configured");
}

// The application ending cancels a running export: when `cancel` returns,
// whatever step was running has ended, and no unfinished movie or work file
// is left, even in the moment a clip's movie was just finished and the next
// clip's export is being made; a movie already handed over stays.
TEST_F(TimelineExporterTest, CancelWaitsForTheRunningStepAndLeavesNoUnfinishedMovie) {
    test::makeRecording(project->media() / "c1.mp4", 4.5, true, "160x90");
    project->timeline->setClips({test::recordedClip(*camera, 0, 1, "c1.mp4"),
                                 test::recordedClip(*camera, 1, 2, "c1.mp4"),
                                 test::recordedClip(*camera, 2, 4, "c1.mp4")});
    // Which callback lets the test go on to cancel: progress, signing of a clip's movie, or
    // completion.
    enum class Moment { firstClipWriting, firstClipFinished, resultHandedOver };
    const struct {
        const char* name;
        Moment moment;
    } cases[] = {{"while the first clip is written", Moment::firstClipWriting},
                 {"as the first clip's movie is finished", Moment::firstClipFinished},
                 {"after the result", Moment::resultHandedOver}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto destination = project->root / "cancelled.mp4";
        // Shared by the callbacks and the test, and new for each case, so that a late callback
        // finds live memory and cannot disturb the next case.
        struct Signals {
            std::atomic<bool> reached{false};
            std::promise<void> moment;
            std::atomic<int> callbacksAfterCancel{0};
            std::atomic<bool> cancelled{false};
            void reach() {
                // Progress calls this again and again, and setting a promise twice throws; the
                // exchange lets just the first call through.
                if (!reached.exchange(true)) moment.set_value();
            }
        };
        auto signals = std::make_shared<Signals>();
        TimelineExporter::Environment environment;
        environment.processingFolder = project->processing;
        environment.clip = test::exportEnvironment();
        SignExportedFile sign = [signals, c, destination](const std::filesystem::path& movie) {
            // A movie is signed once it is finished, so this wakes the test while the exporter
            // moves on to the next clip. The final movie is signed as well and must not count as
            // that moment.
            if (c.moment == Moment::firstClipFinished && movie != destination) signals->reach();
        };
        auto exporter = TimelineExporter::make(project->timeline, destination, CompositorServices::standard(),
                                               test::exportServices(std::move(sign)), environment);
        exporter->exportMovie(
            [signals, c](double progress) {
                if (signals->cancelled) ++signals->callbacksAfterCancel;
                // Zero may be reported before any picture is done; a value above it shows that the
                // first clip is under way.
                if (c.moment == Moment::firstClipWriting && progress > 0) signals->reach();
            },
            [signals, c](ExportResult) {
                if (signals->cancelled) ++signals->callbacksAfterCancel;
                if (c.moment == Moment::resultHandedOver) signals->reach();
            });
        ASSERT_EQ(signals->moment.get_future().wait_for(std::chrono::minutes(5)), std::future_status::ready);

        exporter->cancel();
        // Set only when `cancel` has returned: callbacks made while it waits are allowed, those
        // that come later are counted.
        signals->cancelled = true;

        // Checked while the exporter still exists, so the tidying up must have been done by
        // `cancel` and not by the destructor.
        for (const auto& movie : processedMovies()) EXPECT_NE(movie.extension(), ".mp4") << movie;
        // The movie must exist in exactly one case, when its result was already delivered; in the
        // others a movie here would be an unfinished one.
        EXPECT_EQ(std::filesystem::exists(destination), c.moment == Moment::resultHandedOver);
        exporter.reset();
        // Read after the exporter is destroyed, so a callback made during its destruction counts
        // too.
        EXPECT_EQ(signals->callbacksAfterCancel, 0);
        // Every case writes to the same path, so the movie kept by one must not be in the way of
        // another. Removing a file that is not there is no error.
        std::filesystem::remove(destination);
    }
}

}  // namespace
}  // namespace sorven
