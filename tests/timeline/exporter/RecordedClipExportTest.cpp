// The clip exporter on a project the recorder made (`sorven-timeline
// record`: 1080p '420f' pictures carrying their number, a tone, through the
// recording manager into a package): the movie as ffprobe sees it, and each
// recorded picture of the clip in the movie exactly once and in order,
// whether the pictures go to the encoder as they are (a scene that draws
// its screen alone) or through the compositor (the same scene with a
// watermark).
#include <gtest/gtest.h>

#include <future>

#include "ExportTestSupport.h"
#include "kit/media/assets/AssetReader.h"
#include "kit/timeline/Timeline.h"
#include "timeline/RecordedPictureStamp.h"

namespace sorven {
namespace {

// The picture numbers of a movie over [start, end), in presentation order,
// and where its last picture starts.
struct RecordedPictures {
    std::vector<int> codes;
    MediaTime lastTime = MediaTime::invalidTime();
};

RecordedPictures recordedPictures(const std::filesystem::path& movie, MediaTime start, MediaTime end) {
    RecordedPictures pictures;
    auto reader = AssetReader::make(movie, pixelFormatCode(PixelFormat::nv12FullRange), start, end, true, false);
    EXPECT_TRUE(reader) << movie;
    if (!reader) return pictures;
    while (auto sample = (*reader)->copyNextVideoSampleBuffer()) {
        if (!sample->imageBuffer()) continue;
        pictures.codes.push_back(test::recordedPictureStamp(*sample->imageBuffer()));
        pictures.lastTime = sample->presentationTimeStamp();
    }
    return pictures;
}

// Where the sound of a movie over [start, end) ends.
MediaTime recordedSoundEnd(const std::filesystem::path& movie, MediaTime start, MediaTime end) {
    MediaTime soundEnd = MediaTime::invalidTime();
    auto reader = AssetReader::make(movie, pixelFormatCode(PixelFormat::nv12FullRange), start, end, false, true);
    EXPECT_TRUE(reader) << movie;
    if (!reader) return soundEnd;
    while (auto block = (*reader)->copyNextAudioSampleBuffer())
        soundEnd = block->presentationTimeStamp() +
                   MediaTime::make(block->duration().value * block->numSamples(), block->duration().timescale);
    return soundEnd;
}

// Luma and red-difference chroma of a movie's first picture at (x, y).
std::pair<int, int> recordedFirstPixel(const std::filesystem::path& movie, int x, int y) {
    auto reader = AssetReader::make(movie, pixelFormatCode(PixelFormat::nv12FullRange), MediaTime::zero(),
                                    MediaTime::positiveInfinityTime(), true, false);
    if (!reader) return {-1, -1};
    auto sample = (*reader)->copyNextVideoSampleBuffer();
    if (!sample || !sample->imageBuffer()) return {-1, -1};
    const auto& picture = *sample->imageBuffer();
    auto lock = picture.lock(true);
    return {picture.baseAddress(0)[y * picture.bytesPerRow(0) + x],
            picture.baseAddress(1)[y / 2 * picture.bytesPerRow(1) + x / 2 * 2 + 1]};
}

class RecordedClipExportTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_EXPORT_GPU();
        test::configureConstantsForTests();
        // One screen source for 2.5 s: one scene, one clip.
        const auto made =
            test::exportRun(std::string(SORVEN_TIMELINE_TOOL) + " record --library " + test::quoted(library.path()) +
                            " --seconds 2.5 --source display_1 2>/dev/null | tail -n 1");
        ASSERT_EQ(made.status, 0) << made.output;
        package = made.output.substr(0, made.output.find('\n'));
        auto loaded = Timeline::load(package, ProjectContext::standalone());
        ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Timeline>>(loaded)) << package;
        timeline = std::get<std::shared_ptr<Timeline>>(loaded);
        ASSERT_EQ(timeline->clips().size(), 1u);
        clip = timeline->clips().front();
        ASSERT_TRUE(clip->endTime);
        recording = timeline->mediaFileURL(*clip);
        ASSERT_TRUE(recording && std::filesystem::exists(*recording));
    }

    ExportResult run(const std::filesystem::path& destination, ClipExporter::Environment environment) {
        auto exporter = ClipExporter::make(*timeline, *clip, destination, CompositorServices::standard(),
                                           test::exportServices(test::signNothing), std::move(environment));
        std::promise<ExportResult> done;
        exporter->exportMovie(nullptr, [&done](ExportResult result) { done.set_value(std::move(result)); });
        auto finished = done.get_future();
        EXPECT_EQ(finished.wait_for(std::chrono::minutes(5)), std::future_status::ready);
        exporter.reset();
        return finished.get();
    }

    test::TempDir library;
    std::filesystem::path package;
    std::shared_ptr<Timeline> timeline;
    ClipPtr clip;
    std::optional<std::filesystem::path> recording;
};

TEST_F(RecordedClipExportTest, ClipIsAnMpeg4MovieOfH264AndStereoAacWithEachRecordedPictureOnce) {
    // A watermark that is clear but for its bottom-right corner: it sends
    // every picture through the compositor and leaves the numbers alone.
    const auto watermark = library.path() / "corner.png";
    ASSERT_TRUE(test::copySharedClip(
        "-f lavfi -i \"color=c=red:s=16x9,format=rgba,geq=r=255:g=0:b=0:a='255*eq(X,15)*eq(Y,8)'\" -frames:v 1",
        watermark));

    const double length = (*clip->endTime - clip->startTime).seconds();
    EXPECT_NEAR(length, 2.5, 0.2);
    const auto recorded = recordedPictures(*recording, clip->startTime, *clip->endTime);
    ASSERT_FALSE(recorded.codes.empty());
    ASSERT_TRUE(std::is_sorted(recorded.codes.begin(), recorded.codes.end()));
    // The recorder drops pictures (and sound) when the machine cannot keep
    // up, as live capture would; then the movie ends where the recording's
    // last picture and sound of the clip do, short of the clip's end by
    // what was dropped there (nothing on an idle machine).
    const double picturesEnd = (recorded.lastTime - clip->startTime).seconds() + 1.0 / 30;
    const double soundEnd = (recordedSoundEnd(*recording, clip->startTime, *clip->endTime) - clip->startTime).seconds();
    EXPECT_LE(picturesEnd, length + 1.0 / 30);
    EXPECT_LE(soundEnd, length + 1.0 / 30);

    struct Case {
        const char* name;
        bool watermarked;
    };
    for (const Case& c : {Case{"as recorded", false}, Case{"composed", true}}) {
        SCOPED_TRACE(c.name);
        auto environment = test::exportEnvironment();
        if (c.watermarked) {
            environment.pipeline.watermarkOn = [] { return true; };
            environment.pipeline.watermarkFile = [watermark] { return std::optional(watermark); };
        }
        const auto destination = library.path() / (std::string(c.name) + ".mp4");
        const auto result = run(destination, environment);
        ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result));

        const auto probed = test::exportProbe(destination, "-count_frames");
        ASSERT_TRUE(probed);
        const auto [video, audio] = test::expectExportedClipShape(*probed);
        EXPECT_NEAR(test::exportNumber(video, "duration"), length, 1.0 / 30 + (length - picturesEnd));
        EXPECT_NEAR(test::exportNumber(audio, "duration"), length, 1.0 / 30 + (length - soundEnd));
        EXPECT_NEAR(test::exportNumber(video, "duration"), picturesEnd, 1.0 / 30);
        EXPECT_NEAR(test::exportNumber(audio, "duration"), soundEnd, 1.0 / 30);
        EXPECT_EQ(video.value("nb_read_frames", ""), std::to_string(recorded.codes.size()));

        // Every picture of the clip once, in order, and nothing else.
        EXPECT_EQ(recordedPictures(destination, MediaTime::zero(), MediaTime::positiveInfinityTime()).codes,
                  recorded.codes);
        // The corner shows whether the compositor drew the picture: the
        // recorder's grey, or the watermark's red.
        const auto [luma, red] = recordedFirstPixel(destination, 1900, 1060);
        if (c.watermarked) {
            EXPECT_GT(red, 200);
        } else {
            EXPECT_NEAR(luma, 96, 4);
            EXPECT_NEAR(red, 128, 4);
        }
    }
}

}  // namespace
}  // namespace sorven
