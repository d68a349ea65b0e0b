// The main presenter's notices: the snapshot written as a PNG in the
// library (a second one within the same second counted beside the first),
// its failures, the toasts and dialogs each trigger raises, the two-step
// screen-capture permission, the camera list's refresh, and the
// virtual-camera clients' notices hopping from their socket's thread to the
// main loop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "MainScreenHarness.h"
#include "app/main/presenter/MainInteractor.h"
#include "app/model/uikit/L10n.h"
#include "kit/core/Log.h"
#include "kit/media/ImageFileReader.h"

namespace sorven::mainscreen::test {
namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// 2024-03-05 14:07:09 UTC.
constexpr double fiveMarch = 1709647629.25;

// Access starts refused, and request() only counts its calls without touching granted, so a test
// can tell that a request was made and asking never turns into a grant by itself.
class FakeScreenCaptureAccess final : public ScreenCaptureAccess {
public:
    bool preflight() const override { return granted; }
    void request() override { ++requests; }
    bool granted = false;
    int requests = 0;
};

// A BGRA picture of one opaque colour.
SampleBuffer solidFrame(int width, int height, std::array<std::uint8_t, 3> rgb) {
    // Pixels are written in the buffer's own byte order, blue first, so {200, 40, 10} is stored as
    // 10, 40, 200, 255. The row offset uses bytesPerRow() rather than width * 4, because rows may
    // carry padding.
    auto buffer = *PixelBuffer::create(PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer.mutableBaseAddress() + y * buffer.bytesPerRow() + x * 4;
            p[0] = rgb[2];
            p[1] = rgb[1];
            p[2] = rgb[0];
            p[3] = 255;
        }
    return *SampleBuffer::wrap(buffer, SampleTimingInfo{});
}

// The directory iterator gives entries in no fixed order, so the names are sorted before they are
// compared with a literal list. The folder has to exist, or the iterator throws.
Strings folderNames(const fs::path& folder) {
    Strings names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Error lines logged while it lives.
class ErrorLog {
public:
    ErrorLog() {
        // The sink captures this, so the object has to stay where it was built. Entries of other
        // levels are dropped, which lets a test demand an exact number of error lines.
        subscription_ = Log::logs().sink([this](const Log::Entry& entry) {
            if (entry.level == Log::Level::error) lines.push_back(entry.message);
        });
    }
    Strings lines;

private:
    // Declared after lines and therefore destroyed before it, so the subscription goes first and
    // the list it writes to goes second.
    Cancellable subscription_;
};

// The harness with the notices' own surroundings: a library folder, the
// router's snapshot, screen-capture access and its stored setting, and the
// filmstrip.
class NoticesHarness : public MainScreenHarness {
public:
    // The folder and the two-scene project are in place before any module is built. The member
    // initialisers below, library among them, have already run when this body starts.
    NoticesHarness() {
        fs::create_directories(library);
        project_ = project(Strings{"A", "B"});
        timeline.set(project_);
    }

    // Kept apart from the constructor so that a test can arrange fields first. The hooks read the
    // harness through this at each call, so a field such as frame or keepRefusals can also be
    // changed after the module is built. The harness must outlive the presenter that holds them.
    void buildModule() {
        view = std::make_shared<FakeMainView>();
        auto e = environment();
        // Records which scene was asked for and hands back whatever frame holds. An empty frame
        // stands for a scene that has no composed picture yet.
        e.presenter.snapshot = [this](const std::shared_ptr<Scene>& scene) {
            snapshotScenes.push_back(scene->title());
            return frame;
        };
        e.presenter.libraryFolder = [this] { return library; };
        e.presenter.screenCapture = &screen;
        e.presenter.reloadFilmstrip = [this](const UuidBytes& scene) { filmstrips.push_back(scene); };
        e.presenter.recordingFailureReason = [this] { return failureReason; };
        e.presenter.recordedPictures = [this] { return recordedPictures; };
        e.presenter.projectSaveResults = saves.publisher();
        e.presenter.recordingDestinationLost = destinationLost.eraseToAnyPublisher();
        e.presenter.recordingKeepRefusals = [this] { return keepRefusals; };
        presenter = MainWireFrame::createModule(view, std::move(e));
        // Building the module may queue work and touch the view. That is run here and then every
        // record is wiped, so the counts and lists in a test begin at zero and hold only what the
        // test itself caused. Clearing before the loop had turned would let start-up calls leak
        // into them.
        main.runPending();
        view->clear();
        view->drawer.reloadedTiles.clear();
        analytics->clear();
        log.clear();
    }

    // Turns the main loop until `done` holds: snapshots are written off it
    // and report back there.
    void runUntil(const std::function<bool()>& done) {
        // Real time, not the harness's settable now. If the condition never comes true the wait
        // ends after 60 seconds and the assertions that follow fail, instead of the whole run
        // hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            main.runPending();
            std::this_thread::yield();
        }
        // One more turn after the condition holds, so work queued in the meantime is handled
        // before the test looks at the results.
        main.runPending();
    }

    std::shared_ptr<Timeline> project_;
    fs::path library = folder / "Library";
    // Empty until a test sets it, which makes a snapshot fail unless a picture was arranged.
    std::optional<SampleBuffer> frame;
    Strings snapshotScenes;
    FakeScreenCaptureAccess screen;
    std::vector<UuidBytes> filmstrips;
    std::string failureReason;
    // The pictures expected and the pictures written, in that order: {3000, 2700} is reported as
    // 300 lost of 3,000.
    MainPresenter::RecordedPictures recordedPictures;
    // As the timeline manager publishes its saves' outcomes.
    Published<std::error_code> saves{std::error_code()};
    // As the recording manager tells that a recording's folders went.
    PassthroughSubject<std::filesystem::path> destinationLost;
    std::string keepRefusals;
};

// Snapshot names carry the local time, so the expected names hold only in a known zone. The zone
// belongs to the whole process, which is why the destructor puts the former one back for the tests
// that run later.
class LocalTimeIsUTC {
public:
    LocalTimeIsUTC() {
        // The value is copied into a string at once, because the pointer from getenv may no longer
        // be valid after setenv. An unset TZ leaves saved_ empty, which is different from a TZ set
        // to an empty string.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~LocalTimeIsUTC() {
        // A variable that was not set before is removed again rather than set to something. The
        // closing tzset makes the C library take up the restored value.
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST(MainPresenterNoticesTest, SnapshotsWithinOneSecondAreSeparatePicturesInTheLibrary) {
    // Declared before the harness, so it is destroyed after it and the zone stays UTC for the
    // harness's whole life.
    LocalTimeIsUTC utc;
    NoticesHarness h;
    h.buildModule();
    h.frame = solidFrame(16, 10, {200, 40, 10});
    h.now = fiveMarch;
    h.presenter->buttonCanvasSnapshotClicked();
    h.frame = solidFrame(8, 6, {10, 90, 220});
    // The clock reads 09.25, 09.75 and 09.95 seconds for the three clicks, so all of them fall in
    // 14:07:09 and compete for the same file name. The size and colour change here so that the
    // first two files can be told apart by content.
    h.now = fiveMarch + 0.5;
    h.presenter->buttonCanvasSnapshotClicked();
    h.now = fiveMarch + 0.7;
    h.presenter->buttonCanvasSnapshotClicked();
    // Each click returns before its file is finished, and the toast is the sign that the write has
    // reported back. Reading the folder earlier would race with the writing.
    h.runUntil([&] { return h.view->toasts.size() == 3; });

    // The first picture keeps the plain name and later ones get _001 and _002. The plain name
    // sorts first because '.' comes before '_' in ASCII.
    EXPECT_EQ(folderNames(h.library), (Strings{"Sorven 2024-03-05 14-07-09.png", "Sorven 2024-03-05 14-07-09_001.png",
                                               "Sorven 2024-03-05 14-07-09_002.png"}));
    EXPECT_EQ(h.snapshotScenes, (Strings{"A", "A", "A"})) << "the current scene's picture";

    struct Expected {
        const char* name;
        int width, height;
        std::array<std::uint8_t, 4> rgba;
    };
    // Reading the files back proves that a later snapshot did not overwrite an earlier one, and
    // that the channels were reordered on the way out: {200, 40, 10} went in as blue, green, red
    // and has to come back as red, green, blue, alpha.
    for (const Expected& e : {Expected{"Sorven 2024-03-05 14-07-09.png", 16, 10, {200, 40, 10, 255}},
                              Expected{"Sorven 2024-03-05 14-07-09_001.png", 8, 6, {10, 90, 220, 255}}}) {
        SCOPED_TRACE(e.name);
        const auto read =
            ImageFileReader::read(h.library / e.name, ImageFileReader::Limits{}, ImageFileReader::Format::png);
        ASSERT_TRUE(read.image) << read.message;
        EXPECT_EQ(read.image->width(), e.width);
        EXPECT_EQ(read.image->height(), e.height);
        EXPECT_EQ(read.image->pixel(0, 0), e.rgba);
        // The opposite corner as well as the first pixel, so a wrong row stride or a cut-off
        // picture would show. For the 16 by 10 file this is pixel (15, 9).
        EXPECT_EQ(read.image->pixel(e.width - 1, e.height - 1), e.rgba);
    }

    ASSERT_EQ(h.view->toasts.size(), 3u);
    const auto& toast = h.view->toasts.front();
    EXPECT_EQ(toast.title, "Snapshot saved to your Library");
    EXPECT_FALSE(toast.subtitle || toast.leftImage || toast.rightImage);
    EXPECT_EQ(toast.duration, MainPresenter::toastDuration);
    EXPECT_EQ(h.view->count("flashCanvas"), 3);
    EXPECT_EQ(h.events(), (Strings{"snapshot", "snapshot", "snapshot"}));
    EXPECT_TRUE(h.dialogs.shown.empty());
}

TEST(MainPresenterNoticesTest, AFailedSnapshotIsLoggedAndExplainedAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(NoticesHarness&)> arrange;
        const char* logged;
    };
    // The first two cases fail because there is no picture to write, and the third only when the
    // file is written. Its expected text stops after "Error: " since the rest is the cause, whose
    // wording is not fixed here.
    const std::vector<Case> cases = {
        {"no composed picture yet", [](NoticesHarness&) {}, "Failed to get current scene image buffer"},
        {"a picture without pixels",
         [](NoticesHarness& h) { h.frame = *SampleBuffer::make(std::nullopt, std::nullopt, 0, {}); },
         "Failed to get current scene image buffer"},
        {"a library that is a file",
         [](NoticesHarness& h) {
             // A valid frame is needed so that this case gets past the picture check and reaches
             // the write. The library path is then taken by a plain file, so no picture can be
             // created below it.
             h.frame = solidFrame(4, 4, {1, 2, 3});
             fs::remove_all(h.library);
             std::ofstream(h.library) << "not a folder";
         },
         "Failed to save snapshot. Error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoticesHarness h;
        h.buildModule();
        c.arrange(h);
        // Created after the module is built and the case arranged, so that the single line
        // demanded below can only come from the snapshot.
        ErrorLog errors;
        // In the third case the library is no directory and cannot be listed, so the list stays
        // empty and the later comparison is skipped.
        const auto before = fs::is_directory(h.library) ? folderNames(h.library) : Strings{};
        h.presenter->buttonCanvasSnapshotClicked();
        h.runUntil([&] { return !h.dialogs.shown.empty(); });

        ASSERT_EQ(errors.lines.size(), 1u);
        EXPECT_TRUE(errors.lines[0].starts_with(c.logged)) << errors.lines[0];
        ASSERT_EQ(h.dialogs.shown.size(), 1u);
        EXPECT_EQ(h.dialogs.last()->options.title, "Failed to save snapshot");
        EXPECT_EQ(h.dialogs.last()->options.message, "Please try again later");
        EXPECT_EQ(h.dialogs.last()->buttonTitles(), Strings{"Ok"});
        EXPECT_TRUE(h.view->calls.empty()) << "no flash, no toast";
        EXPECT_TRUE(h.events().empty());
        if (fs::is_directory(h.library)) {
            EXPECT_EQ(folderNames(h.library), before);
        }

        // Not kept: a confirmation is not refused while it shows.
        h.presenter->confirmDeleteAllScenes();
        // Two dialogs in all, the failure notice and the confirmation. Had the presenter held on
        // to the notice, the confirmation would have been refused and the count would stay at 1.
        EXPECT_EQ(h.dialogs.shown.size(), 2u);
    }
}

// Only what differs between the toasts is listed. A subtitle has no field because the loop demands
// that there is none, and the duration falls back to the ordinary one unless a case names the
// longer warning.
struct ExpectedToast {
    std::string title;
    std::optional<std::string> left;
    std::optional<std::string> right;
    Duration duration = MainPresenter::toastDuration;
};

TEST(MainPresenterNoticesTest, EachTriggerRaisesItsToast) {
    using Kind = MainPresenter::ConnectionKind;
    const auto seconds4 = MainPresenter::warningDuration;
    struct Case {
        const char* trigger;
        std::function<void(NoticesHarness&)> run;
        std::vector<ExpectedToast> toasts;
    };
    // An empty toast list means the trigger must stay silent, as for a phone whose lens is unknown
    // or for the placeholder camera. Where several toasts are listed, their order counts too.
    const std::vector<Case> cases = {
        {"recording started",
         [](NoticesHarness& h) { h.recording.set(RecordingStatus::started); },
         {{"Recording started", std::nullopt, std::nullopt}}},
        {"recording ended",
         [](NoticesHarness& h) { h.recording.set(RecordingStatus::ended); },
         {{"Recording ended", std::nullopt, std::nullopt}}},
        {"recording failed",
         [](NoticesHarness& h) { h.recording.set(RecordingStatus::failed); },
         {{"Recording failed", std::nullopt, std::nullopt}}},
        // The writers fell behind: the user is told what the movie lacks,
        // after the notice that it ended.
        {"recording ended with many pictures lost",
         [](NoticesHarness& h) {
             // 300 of 3,000 is a tenth of the pictures and is told to the user.
             h.recordedPictures = {3000, 2700};
             h.recording.set(RecordingStatus::ended);
         },
         {{"Recording ended", std::nullopt, std::nullopt},
          {"The recording lost 300 of 3,000 pictures: the computer was too busy.", std::nullopt, std::nullopt,
           seconds4}}},
        // A live source loses a picture now and then (PictureLoss.h).
        {"recording ended with a few pictures lost",
         [](NoticesHarness& h) {
             // 150 of 3,000 is one in twenty and passes without a word, so the limit for telling
             // lies above this case and no higher than the one before it.
             h.recordedPictures = {3000, 2850};
             h.recording.set(RecordingStatus::ended);
         },
         {{"Recording ended", std::nullopt, std::nullopt}}},
        {"phone over USB, wide lens",
         [](NoticesHarness& h) { h.presenter->showCameraToast(phone("P1", Lens::wide), Kind::usb); },
         {{"Phone P1 / Wide", "Icon-Toast-Camera", "icon_usb"}}},
        {"phone over the network",
         [](NoticesHarness& h) { h.presenter->showCameraToast(phone("P1", Lens::telephoto), Kind::network); },
         {{"Phone P1 / Telephoto", "Icon-Toast-Camera", "icon_wifi"}}},
        {"local camera",
         [](NoticesHarness& h) {
             h.presenter->showCameraToast(Camera::avCamera(webcam("w1", "Desk Cam")), Kind::unknown);
         },
         {{"Desk Cam", "Icon-Toast-Camera", std::nullopt}}},
        {"phone without a known lens",
         [](NoticesHarness& h) { h.presenter->showCameraToast(phone("P1"), Kind::usb); },
         {}},
        {"placeholder camera",
         [](NoticesHarness& h) { h.presenter->showCameraToast(Camera::noCamera(), Kind::unknown); },
         {}},
        {"clip source changed",
         [](NoticesHarness& h) { h.presenter->clipSourceChanged(nullptr, "A", "B"); },
         {{"Changed clip source from \"A\" to \"B\"", std::nullopt, std::nullopt}}},
        {"signed in",
         [](NoticesHarness& h) { h.presenter->showLoggedInToast("Ada"); },
         {{"Logged in as \"Ada\"", "Icon-Toast-User", std::nullopt}}},
        {"signed out",
         [](NoticesHarness& h) { h.presenter->showLoggedOutToast(); },
         {{"User logged out", "Icon-Toast-User", std::nullopt}}},
        {"image behind the person",
         [](NoticesHarness& h) { h.presenter->showImageBehindHint(); },
         {{L10n::imageBehindHint, std::nullopt, std::nullopt, seconds4}}},
        {"text behind the person",
         [](NoticesHarness& h) { h.presenter->showTextBehindHint(); },
         {{L10n::textBehindHint, std::nullopt, std::nullopt, seconds4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        // A fresh harness for each case, so toasts from one trigger cannot be counted for the
        // next.
        NoticesHarness h;
        h.buildModule();
        c.run(h);
        // Recording status changes arrive through the main loop, so it has to turn before the
        // toasts are counted.
        h.main.runPending();
        // Stops the test on a mismatch, since the loop below indexes the shown toasts by the
        // expected count.
        ASSERT_EQ(h.view->toasts.size(), c.toasts.size());
        for (std::size_t i = 0; i < c.toasts.size(); ++i) {
            const auto& shown = h.view->toasts[i];
            EXPECT_EQ(shown.title, c.toasts[i].title);
            EXPECT_FALSE(shown.subtitle);
            EXPECT_EQ(shown.leftImage, c.toasts[i].left);
            EXPECT_EQ(shown.rightImage, c.toasts[i].right);
            EXPECT_EQ(shown.duration, c.toasts[i].duration);
        }

        // Without a view: no toast, and nothing breaks.
        NoticesHarness gone;
        gone.buildModule();
        gone.view->presenter.reset();
        const auto watched = gone.view;
        gone.view.reset();
        c.run(gone);
        gone.main.runPending();
        // The local copy is the last owner. Neither the presenter nor anything the trigger queued
        // holds a shared pointer to the view, so they could not keep a closed window alive.
        EXPECT_EQ(watched.use_count(), 1);
    }
}

// A recording whose folders went: the toast promises the folder that would
// keep the movie now, says why those before it would not, and promises none
// when no folder would.
TEST(MainPresenterNoticesTest, ARecordingsLostFolderIsToldWithOnlyAPlaceThatWouldKeepTheMovie) {
    // The path says where the movie would go and the refusals say why earlier places were passed
    // over. With no refusals the brackets are left out, and an empty path changes the promise into
    // a request to make room.
    const struct {
        const char* what;
        std::filesystem::path keptIn;
        std::string refusals;
        std::string subtitle;
    } cases[] = {
        {"the first place", "/home/u/.local/share/sorven/Kept recordings", "",
         "The recording goes on; at the stop it is kept in /home/u/.local/share/sorven/Kept recordings."},
        {"a later place", "/home/u/Sorven kept recordings", "Kept recordings: Not a directory",
         "The recording goes on; at the stop it is kept in /home/u/Sorven kept recordings (Kept recordings: Not a "
         "directory)."},
        {"no place", "", "Kept recordings: No space left on device; Sorven kept recordings: Read-only file system",
         "The recording goes on, but no folder on this computer can keep it now (Kept recordings: No space left on "
         "device; Sorven kept recordings: Read-only file system). Make room in one of them before the stop, or the "
         "movie stays on the disk that went away."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoticesHarness h;
        h.buildModule();
        h.keepRefusals = c.refusals;
        // Only the path travels with the signal. The refusals come separately, through the
        // recordingKeepRefusals hook, and so are set beforehand.
        h.destinationLost.send(c.keptIn);
        h.main.runPending();
        ASSERT_EQ(h.view->toasts.size(), 1u);
        EXPECT_EQ(h.view->toasts[0].title,
                  "The recording's folder is no longer there: its disk may have been removed.");
        EXPECT_EQ(h.view->toasts[0].subtitle, c.subtitle);
    }
}

TEST(MainPresenterNoticesTest, TheSideEffectsOfNoticesHappen) {
    NoticesHarness h;
    h.buildModule();

    // Hints refresh the current scene's clips first.
    h.presenter->showTextBehindHint();
    ASSERT_EQ(h.filmstrips.size(), 1u);
    EXPECT_EQ(h.filmstrips[0], h.project_->currentScene()->id());

    // A changed source shows the clip's sources.
    auto clip = std::make_shared<Clip>(h.project_->scenes()[0]->id(), false, "take", MediaTime(), MediaTime(),
                                       std::nullopt, std::vector<ClipContainerPtr>{});
    h.presenter->clipSourceChanged(clip, "A", "B");
    EXPECT_EQ(h.view->drawer.sources, clip);

    // Export progress is truncated to whole percent.
    h.view->clear();
    // Truncating rather than rounding keeps 99.9 at 99%, so 100% is shown only when the export has
    // really got there.
    for (double progress : {0.0, 42.7, 99.9, 100.0}) h.presenter->exportProgressChanged(progress);
    EXPECT_EQ(h.view->calls, (Strings{"showProgressToast(Exporting,0%)", "showProgressToast(Exporting,42%)",
                                      "showProgressToast(Exporting,99%)", "showProgressToast(Exporting,100%)"}));

    // Recording: panels close on start; the stop reports the view's whole seconds.
    h.presenter->isOverlayImageOpen = true;
    h.view->recordingSeconds = 75;
    h.recording.set(RecordingStatus::started);
    // The loop turns after each status, so the start is fully handled, panels included, before the
    // end is announced.
    h.main.runPending();
    EXPECT_FALSE(h.presenter->isOverlayImageOpen);
    h.recording.set(RecordingStatus::ended);
    h.main.runPending();
    EXPECT_EQ(h.events(), (Strings{"record_start", "record_stop"}));
    // Reading it as std::int64_t also pins the property's type: std::get throws if the variant
    // holds another, such as a double.
    EXPECT_EQ(std::get<std::int64_t>(h.lastProperties("record_stop")->at("seconds")), 75);
}

TEST(MainPresenterNoticesTest, EachDialogTriggerShowsItsDialog) {
    struct Case {
        const char* trigger;
        std::function<void(NoticesHarness&)> run;
        std::optional<std::string> image;
        std::string title;
        std::string message;
        Strings buttons;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"snapshot failed",
         [](NoticesHarness& h) { h.presenter->buttonCanvasSnapshotClicked(); },
         std::nullopt,
         "Failed to save snapshot",
         "Please try again later",
         {"Ok"},
         false},
        {"recording failed",
         [](NoticesHarness& h) {
             h.recording.set(RecordingStatus::failed);
             // The status reaches the presenter through the main loop, so this case turns it
             // itself. The other triggers, the snapshot without a picture among them, must show
             // their dialog before the call returns, because nothing turns the loop for them.
             h.main.runPending();
         },
         std::nullopt,
         "Recording failed",
         "Something went wrong while recording.",
         {"Ok"},
         true},
        {"screen capture refused",
         [](NoticesHarness& h) { h.presenter->showScreenRecordingPermissionDialog(); },
         std::nullopt,
         "Screen sharing needs an X11 session",
         "Sorven adds screens and windows to a scene through the X11 display server, and this session has none "
         "it can reach. To add screen content to your scene, log in to an X11 (Xorg) session.",
         {"Ok"},
         true},
        {"set-up camera chosen",
         [](NoticesHarness& h) { h.presenter->showConnectPhoneDialog(); },
         std::string(MainPresenter::applicationIconImage),
         "Sorven for iOS",
         "Please connect Sorven for iOS.\n\nDon\u2019t have the camera app yet? Get Sorven on the App Store.",
         {"Ok"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        NoticesHarness h;
        h.buildModule();
        c.run(h);
        ASSERT_EQ(h.dialogs.shown.size(), 1u);
        const auto& options = h.dialogs.last()->options;
        EXPECT_EQ(options.image, c.image);
        EXPECT_EQ(options.title, c.title);
        EXPECT_EQ(options.message, c.message);
        EXPECT_EQ(h.dialogs.last()->buttonTitles(), c.buttons);
        // A kept dialog refuses the next confirmation while it shows.
        h.presenter->confirmDeleteAllScenes();
        // One dialog means the confirmation was refused because the presenter still holds the
        // first, and two means it was let through.
        EXPECT_EQ(h.dialogs.shown.size(), c.kept ? 1u : 2u);
    }
}

// A confirmation is turned away while a kept dialog shows, but these two notices are not: each
// appears and takes over as the dialog that blocks the next confirmation.
TEST(MainPresenterNoticesTest, ARecordingFailureAndTheConnectPhoneDialogReplaceAShowingDialog) {
    NoticesHarness h;
    h.buildModule();
    h.presenter->confirmDeleteAllScenes();
    h.recording.set(RecordingStatus::failed);
    h.main.runPending();
    h.presenter->showConnectPhoneDialog();
    ASSERT_EQ(h.dialogs.shown.size(), 3u);
    EXPECT_EQ(h.dialogs.shown[1]->options.title, "Recording failed");
    // Closing the two older dialogs must not release the hold of the newest. If either did, the
    // confirmation below would appear as a fourth dialog.
    h.dialogs.shown[0]->dismiss();
    h.dialogs.shown[1]->dismiss();
    h.presenter->confirmDeleteAllScenes();
    EXPECT_EQ(h.dialogs.shown.size(), 3u) << "the connect-phone dialog is the kept one now";
}

TEST(MainPresenterNoticesTest, ARecordingFailureNamesItsCauseAndFailingSavesAreToldOnceAStreak) {
    NoticesHarness h;
    h.failureReason = "Read-only file system";
    h.buildModule();
    h.recording.set(RecordingStatus::failed);
    h.main.runPending();
    ASSERT_EQ(h.dialogs.shown.size(), 1u);
    EXPECT_EQ(h.dialogs.last()->options.message, "Something went wrong while recording.\nRead-only file system");

    // Every edit saves, and each save fails for the same cause: one dialog,
    // beside (not in place of) the recording's.
    const auto readOnly = std::make_error_code(std::errc::read_only_file_system);
    h.saves.set(readOnly);
    // The same failure twice before the loop turns. The total of two below is the recording's
    // dialog and a single one for both saves.
    h.saves.set(readOnly);
    h.main.runPending();
    ASSERT_EQ(h.dialogs.shown.size(), 2u);
    EXPECT_EQ(h.dialogs.last()->options.title, "Project not saved");
    EXPECT_EQ(h.dialogs.last()->options.message, "Your latest changes could not be saved.\n" + readOnly.message());
    EXPECT_TRUE(h.dialogs.shown[0]->isShowing()) << "the recording's dialog stays";
    // Dismissed before the next failure, so the silence that follows comes from the streak itself
    // and not from a dialog that is still on screen.
    h.dialogs.last()->dismiss();
    h.saves.set(readOnly);
    h.main.runPending();
    EXPECT_EQ(h.dialogs.shown.size(), 2u) << "told again while nothing changed";

    // A save that works ends the streak; the next failure is news.
    h.saves.set(std::error_code());
    // Success and the new failure are both set before the loop turns, and the new failure must
    // still be told with its own cause.
    h.saves.set(std::make_error_code(std::errc::no_space_on_device));
    h.main.runPending();
    ASSERT_EQ(h.dialogs.shown.size(), 3u);
    EXPECT_EQ(h.dialogs.last()->options.message, "Your latest changes could not be saved.\n" +
                                                     std::make_error_code(std::errc::no_space_on_device).message());
}

TEST(MainPresenterNoticesTest, EveryScreenRefusalSaysWhatGrantsCaptureAndOpensNoSettingsPage) {
    NoticesHarness h;
    h.buildModule();
    h.presenter->showScreenRecordingPermissionDialog();
    ASSERT_EQ(h.dialogs.shown.size(), 1u) << "the first refusal shows the dialog too: there is no system prompt";
    h.presenter->showScreenRecordingPermissionDialog();
    EXPECT_EQ(h.dialogs.shown.size(), 1u) << "nothing stacks while it shows";
    // Pressing the button ends the hold, so the next refusal may show its dialog again and the
    // count goes from 1 to 2.
    h.dialogs.last()->press("Ok");
    h.presenter->showScreenRecordingPermissionDialog();
    EXPECT_EQ(h.dialogs.shown.size(), 2u);
    // The dialog only explains: the presenter neither asks the access object for permission nor
    // opens an address.
    EXPECT_EQ(h.screen.requests, 0);
    EXPECT_TRUE(h.urls.opened.empty());
}

TEST(MainPresenterNoticesTest, ANewCameraListRefreshesTheOpenDrawerAndEveryTile) {
    NoticesHarness h;
    h.buildModule();
    const auto p1 = phone("P1", Lens::wide);
    // Two connections carry the same phone, yet the tiles are reloaded once per scene, A and B,
    // and not once per camera.
    h.phones.set(ConnectionGroup::Cameras{{1, p1}, {2, p1}});
    h.main.runPending();
    EXPECT_EQ(h.view->count("reloadCameraDrawer"), 0) << "a closed drawer is left alone";
    ASSERT_EQ(h.view->drawer.reloadedTiles.size(), 2u);
    EXPECT_EQ(h.view->drawer.reloadedTiles[0]->title(), "A");
    EXPECT_EQ(h.view->drawer.reloadedTiles[1]->title(), "B");

    h.presenter->isOverlayCameraOpen = true;
    // Emptied so that the count of two below belongs to the second list alone. That list has no
    // cameras, and losing them has to refresh the tiles as well.
    h.view->drawer.reloadedTiles.clear();
    h.phones.set(ConnectionGroup::Cameras{});
    h.main.runPending();
    EXPECT_EQ(h.view->count("reloadCameraDrawer"), 1);
    EXPECT_EQ(h.view->drawer.reloadedTiles.size(), 2u);
}

TEST(MainPresenterNoticesTest, VirtualCameraNoticesFromTheSocketThreadAreKeptOnTheMainLoop) {
    NoticesHarness h;
    h.buildModule();
    // Both callbacks must have been handed out while the module was built. Calling an empty one
    // from the other thread would throw there and end the process.
    ASSERT_TRUE(h.dalStarted && h.dalStopped);
    constexpr int clients = 40;
    std::vector<UuidBytes> ids;
    for (int i = 0; i < clients; ++i) ids.push_back(makeUuidBytes());

    // The socket's thread starts and stops every client while the main loop
    // switches scenes and runs what arrived.
    std::atomic<bool> done{false};
    std::thread socket([&] {
        // All clients are started before the first is stopped, so many run at once while the main
        // loop is switching scenes.
        for (const auto& id : ids) h.dalStarted(id);
        for (const auto& id : ids) h.dalStopped(id, std::string("meetings"));
        // Set last, so the main loop keeps turning until every notice has been sent.
        done = true;
    });
    while (!done.load()) {
        h.presenter->selectNextScene();
        h.presenter->selectPreviousScene();
        h.main.runPending();
    }
    socket.join();
    // Notices sent between the loop's last turn and the flag are still queued, and the counts
    // below need them handled.
    h.main.runPending();

    const auto events = h.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "dal_stream"), clients);
    // Each start logs one scene change, and a scene switch may log more for clients that are
    // running. How many depends on timing, so only the lower bound of 40 is certain, whereas each
    // stop logs exactly one dal_stream.
    EXPECT_GE(std::count(events.begin(), events.end(), "dal_scene_change"), clients);
    EXPECT_EQ(std::get<std::string>(h.lastProperties("dal_stream")->at("platform")), "meetings");

    // Nothing runs on the sender's thread: until the main loop turns, no
    // notice has been handled.
    h.analytics->clear();
    const auto late = makeUuidBytes();
    // Joined at once, so the call has surely returned before the events are checked, and an empty
    // list means the notice is waiting and not merely late.
    std::thread([&] { h.dalStarted(late); }).join();
    EXPECT_TRUE(h.events().empty());
    h.main.runPending();
    EXPECT_EQ(h.events(), Strings{"dal_scene_change"});
}

}  // namespace
}  // namespace sorven::mainscreen::test
