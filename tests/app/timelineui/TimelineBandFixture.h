// A timeline band offscreen over the real timeline and recording managers,
// on a generated project: one camera scene and three closed clips of one
// real movie (2.5 s, 10 s and 0.4 s), saved in a temporary package. The
// dialogs are kept for the test to read and answer; events are counted.
#pragma once

#include <QApplication>
#include <QScrollArea>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/support/QtPump.h"
#include "app/timelineui/ClipStrip.h"
#include "app/timelineui/TimelineView.h"
#include "kit/platform/MainLoop.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "support/SharedClips.h"
#include "support/TestSupport.h"
#include "tests/timeline/signing/SigningTestSupport.h"

namespace sorven::timelineui::test {

using namespace std::chrono_literals;

// Stands in for an on-screen dialog by recording what the band does to it. `progress` starts at
// -1, so a dialog that was never given progress differs from one at 0 percent.
struct ShownDialog final : TimelineDialog {
    DialogOptions options;
    double progress = -1;
    bool dismissed = false;
    void setProgress(double percent) override { progress = percent; }
    void dismiss() override { dismissed = true; }
    // Presses the button with that title; false when there is none.
    bool press(const std::string& title) {
        for (const auto& button : options.buttons)
            if (button.title == title) {
                // The action runs before `dismissed` is set. It may itself show another dialog:
                // that grows KeptDialogs::shown, but moves only the shared pointers there, not
                // this object. A button without an action still dismisses.
                if (button.action) button.action();
                dismissed = true;
                return true;
            }
        return false;
    }
};

struct KeptDialogs final : TimelineDialogs {
    std::vector<std::shared_ptr<ShownDialog>> shown;
    std::shared_ptr<TimelineDialog> show(DialogOptions options) override {
        auto dialog = std::make_shared<ShownDialog>();
        dialog->options = std::move(options);
        // The list shares ownership with the caller, so a test can still read a dialog's options
        // and state after the band has let go of it.
        shown.push_back(dialog);
        return dialog;
    }
    // Gives an empty string both when no dialog was shown and when the last one has no title.
    std::string lastTitle() const { return shown.empty() ? std::string() : shown.back()->options.title.value_or(""); }
};

struct CountedEvents final : EventSink {
    std::vector<std::pair<std::string, AnalyticsProperties>> events;
    void track(const std::string& event, const std::optional<AnalyticsProperties>& properties) override {
        // An event sent without properties is kept with an empty set, so it still counts.
        events.emplace_back(event, properties.value_or(AnalyticsProperties{}));
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& [event, _] : events) n += event == name;
        return n;
    }
};

using ::sorven::test::pumpUntil;

// Runs `action` as a main-loop task, as the band's own reactions run, and
// waits for it; what it queued before returns has run too.
inline void onMain(const std::function<void()>& action) {
    bool done = false;
    MainLoop::shared().post([&] {
        action();
        // The marker is posted only after `action` has returned, which puts it behind the tasks
        // the action queued. Setting `done` directly after the action would end the wait before
        // those had run.
        MainLoop::shared().post([&] { done = true; });
    });
    EXPECT_TRUE(pumpUntil([&] { return done; }));
}

// Lets what the toolkit's events queued on the main loop run.
inline void settle() {
    // An empty action is enough: tasks already queued run ahead of it, and the marker posted
    // behind it also waits for what those tasks queued.
    onMain([] {});
}

class TimelineBandFixture : public ::testing::Test {
protected:
    static constexpr double durations[] = {2.5, 10, 0.4};

    void SetUp() override {
        // Settings bound at their first use stay private to this process.
        static sorven::test::TempDir config;
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        sorven::test::configureConstantsForTests();
        // The exporters sign their movies with a key of this process.
        static const bool keyed = [] {
            // Static, like the flag around it: the key is made once, for the first test, and its
            // folder stays for the later ones.
            static sorven::test::TempDir keys;
            sorven::test::useSigningKey(
                sorven::test::scramble(sorven::test::readFile(sorven::test::makeSigningKey(keys.path()).privateKey)));
            return true;
        }();
        (void)keyed;
        context = ProjectContext::standalone();
        // The file's stem shows up in the tests' expected export names, such as
        // "Generated_Clip.mp4".
        context->newProjectURL = [this] { return folder / "Generated.sorven"; };

        scene = Scene::make("Camera");
        scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::avCamera("dev"))));
        project = Timeline::make(context);
        project->setScenes({scene});
        std::vector<ClipPtr> clips;
        double start = 0;
        // Lays the clips end to end: 0 to 2.5 s, 2.5 to 12.5 s and 12.5 to 12.9 s. The 13.5 s
        // movie made below therefore covers them all.
        for (double duration : durations) {
            clips.push_back(makeClip(start, start + duration));
            start += duration;
        }
        project->setClips(clips);
        ASSERT_FALSE(ProjectFileWriter::save(*project));
        std::filesystem::create_directories(project->mediaPathURL());
        const auto movie = project->mediaPathURL() / "cdev.mp4";
        ASSERT_TRUE(sorven::test::copySharedClip(
            "-f lavfi -i testsrc2=size=320x180:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 13.5 "
            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac",
            movie));
        // Must be set before the manager is built, which opens the project saved above from this
        // path.
        PersistentSettings::lastOpenedTimelinePath().setWrappedValue(project->filePathURL()->string());

        TimelineManager::Dependencies timeline;
        timeline.context = context;
        manager = std::make_unique<TimelineManager>(std::move(timeline), MainLoop::shared());
        ASSERT_EQ(manager->currentTimeline()->filePathURL(), project->filePathURL());
        // From here on `project` is the manager's own loaded object. Edits to the one built above
        // would not reach the band.
        project = manager->currentTimeline();
        RecordingManager::Dependencies recording;
        recording.library = MediaLibrary::shared();
        recordings = std::make_unique<RecordingManager>(MainLoop::shared(), HostClock::shared(), std::move(recording));

        TimelineView::Environment e;
        e.manager = manager.get();
        e.recordings = recordings.get();
        e.undoManager = &undo;
        e.main = &MainLoop::shared();
        e.dialogs = &dialogs;
        e.events = &events;
        // Reads the member at each call, so a test can take the microphone away after the band is
        // built.
        e.hasInputDevice = [this] { return hasInputDevice; };
        e.hasAudioInputs = [] { return true; };
        e.libraryVideoName = [this] { return library.path() / "2026-12-14_001.mp4"; };
        e.makeExporter = [this](const std::shared_ptr<Timeline>& timeline, const ClipPtr& clip,
                                const std::filesystem::path& destination) -> std::shared_ptr<BaseExporter> {
            // Looked up at export time, so a test may set its maker after SetUp; without one the
            // band gets a null exporter.
            return makeExporter ? makeExporter(timeline, clip, destination) : nullptr;
        };
        band = std::make_unique<TimelineView>(std::move(e));
        band->setupView();
        band->resize(640, 116);
        band->show();
        // The strip takes its clips from tasks on the main loop, so tests may index cells only
        // after this wait.
        ASSERT_TRUE(pumpUntil([&] { return band->collectionView()->clips().size() == 3; }));
    }

    void TearDown() override {
        // The band holds plain pointers to both managers, so it goes first.
        band.reset();
        recordings.reset();
        manager.reset();
    }

    // Times are in units of 1/600 s, which hold the fixture's durations exactly: 2.5 s is 1500 and
    // 0.4 s is 240. Each call makes a new id, and the start is also the offset into the movie.
    ClipPtr makeClip(double start, double end) {
        return std::make_shared<Clip>(
            makeUuidBytes(), "Camera", MediaTime::fromSeconds(start, 600), MediaTime::fromSeconds(end, 600),
            std::make_shared<ClipContainer>(scene->id(), "cdev.mp4"),
            std::vector<ClipContainerPtr>{std::make_shared<ClipContainer>(scene->id(), "cdev.mp4")});
    }
    // The clips as "proj.data" holds them once the save has written.
    std::vector<ClipPtr> savedClips() const {
        // Loads the file afresh instead of asking the live timeline, so it shows only what was
        // saved. A failed load reads as no clips.
        auto loaded = Timeline::load(*project->filePathURL(), context);
        auto* read = std::get_if<std::shared_ptr<Timeline>>(&loaded);
        return read ? (*read)->clips() : std::vector<ClipPtr>{};
    }
    bool savedCount(std::size_t count) const {
        // Polls because an edit's save may reach the disk later; gives false if the count never
        // matches in time.
        return pumpUntil([&] { return savedClips().size() == count; });
    }
    std::vector<UuidBytes> ids() const {
        std::vector<UuidBytes> out;
        // Asks the manager rather than `project`, which still names the earlier timeline once a
        // test switches projects.
        for (const auto& clip : manager->currentTimeline()->clips()) out.push_back(clip->id());
        return out;
    }

    // Members are destroyed in reverse order, so the folders outlast everything declared below
    // that uses files in them.
    sorven::test::TempDir folder;
    sorven::test::TempDir library;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<ProjectContext> context;
    std::shared_ptr<Timeline> project;
    std::unique_ptr<TimelineManager> manager;
    std::unique_ptr<RecordingManager> recordings;
    // This, the dialogs and the events are lent to the band by address, so they stay declared
    // before it.
    UndoManager undo;
    KeptDialogs dialogs;
    CountedEvents events;
    bool hasInputDevice = true;
    TimelineView::ExporterMaker makeExporter;
    std::unique_ptr<TimelineView> band;
};

}  // namespace sorven::timelineui::test
