// The layer editors' widgets offscreen, with a file picker that answers at
// once, a real project folder, and recording fakes of the presenter and the
// dialogs: adding a picture copies it and places it at its shown size, a
// failed copy or a too-large picture adds nothing, a picture's size is read
// within a bounded address space, and a new text layer is centred and
// keeps its centre while it grows.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QtTest/QTest>
#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <functional>
#include <thread>

#include "TestPictures.h"
#include "app/canvas/ExpandablePicker.h"
#include "app/composition/editors/OverlayImageView.h"
#include "app/composition/editors/OverlayTextView.h"
#include "app/composition/editors/PictureLoader.h"
#include "app/composition/editors/QtLayerClipboard.h"
#include "app/composition/editors/model/ImageLayerRules.h"
#include "app/uikit/DraggableImageView.h"
#include "app/uikit/DraggableTextField.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/WidgetServices.h"
#include "kit/media/Image.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/reactive/Published.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/Timeline.h"
#include "support/TestSupport.h"
#include "tests/app/main/fakes/FakeDialogHost.h"

namespace sorven::editors {
namespace {

namespace fs = std::filesystem;

class AnsweringPicker final : public FilePicker {
public:
    void pickFile(QWidget*, const std::string& title, const std::vector<std::string>&, Answer answer) override {
        titles.push_back(title);
        auto next = answers.empty() ? std::nullopt : answers.front();
        if (!answers.empty()) answers.pop_front();
        answer(next);
    }
    std::deque<std::optional<fs::path>> answers;
    std::vector<std::string> titles;
};

class RecordingPresenter final : public OverlayImageDelegate, public OverlayTextDelegate {
public:
    void updateImageOverlays(const std::vector<std::shared_ptr<OverlayImage>>& list) override {
        images.push_back(list);
    }
    void closeImageEditor() override {}
    void showImageBehindHint() override {}
    void updateTextOverlays(const std::vector<std::shared_ptr<OverlayText>>& list) override { texts.push_back(list); }
    void closeTextEditor() override {}
    void showTextBehindHint() override {}
    std::vector<std::vector<std::shared_ptr<OverlayImage>>> images;
    std::vector<std::vector<std::shared_ptr<OverlayText>>> texts;
};

class EditorWidgetsTest : public testing::Test {
protected:
    void SetUp() override {
        sorven::test::configureConstantsForTests();
        WidgetServices::current().animator().setInstant(true);
        auto surroundings = ProjectContext::standalone();
        surroundings->newProjectURL = [folder = dir.path()] { return folder / "Project.sorven"; };
        timeline = Timeline::make(surroundings);
        environment->executor = &clock;
        environment->track = [this](const std::string& event, const std::optional<AnalyticsProperties>&) {
            events.push_back(event);
        };
        environment->currentTimeline = [this] { return timeline; };
        environment->filePicker = picker;
        environment->dialogs = &dialogs;
        environment->canMask = [] { return true; };
        window.resize(960, 540);
    }
    void TearDown() override { WidgetServices::current().animator().setInstant(false); }

    template <class Editor>
    Editor* editor() {
        auto* view = make<Editor>(environment, &window);
        view->setGeometry(0, 0, 960, 540);
        view->setDelegate(presenter);
        window.show();
        return view;
    }

    // Runs the editor's clock until a picked picture has been dealt with:
    // a dialog more than `dialogsBefore`, or a layer more than `layersBefore`.
    bool answered(OverlayImageView* view, std::size_t dialogsBefore, std::size_t layersBefore = 0) {
        return sorven::test::eventually(
            [&] {
                clock.runPending();
                return dialogs.shown.size() > dialogsBefore || view->overlays().size() > layersBefore;
            },
            std::chrono::seconds(120));
    }

    std::vector<fs::path> media() const {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir.path() / "Project.sorven" / "Media", error))
            files.push_back(entry.path().filename());
        std::sort(files.begin(), files.end());
        return files;
    }

    sorven::test::TempDir dir;
    VirtualExecutor clock;
    std::shared_ptr<Timeline> timeline;
    std::shared_ptr<AnsweringPicker> picker = std::make_shared<AnsweringPicker>();
    mainscreen::FakeDialogHost dialogs;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::shared_ptr<EditorEnvironment> environment = std::make_shared<EditorEnvironment>();
    std::vector<std::string> events;
    QWidget window;
};

TEST_F(EditorWidgetsTest, APickedPictureIsCopiedIntoMediaAndShownAtItsCappedSizeOnTheCanvas) {
    const std::uint32_t red = 0xFF0000;
    sorven::editors::test::writePng(dir.path() / "big.png", 4000, 3000, &red);
    picker->answers = {dir.path() / "big.png"};
    auto* view = editor<OverlayImageView>();
    // An empty scene opens the picker at once.
    view->load({});
    EXPECT_EQ(picker->titles, std::vector<std::string>{"Select Image"});
    ASSERT_EQ(view->overlays().size(), 1u);
    EXPECT_EQ(media(), std::vector<fs::path>{"big.png"});
    const auto layer = view->overlays()[0];
    EXPECT_EQ(layer->content().imageName, "big.png");
    // 4000x3000 -> 1920x1080 -> 960x540 on a 960-point preview: the whole frame.
    EXPECT_EQ(view->layerFrames()[0]->geometry(), QRect(0, 0, 960, 540));
    EXPECT_EQ(layer->content().position, Quad({-1, -1}, {1, -1}, {-1, 1}, {1, 1}));
    EXPECT_EQ(view->layerFrames()[0]->borderWidth(), LayerEditorFrame::selectionBorderWidth);
    EXPECT_EQ(events, (std::vector<std::string>{"image_overlay_new", "image_overlay_center"}));

    view->buttonDone()->click();
    clock.runPending();
    ASSERT_EQ(presenter->images.size(), 1u);
    EXPECT_EQ(presenter->images[0], view->overlays());
}

void expectFrame(const Quad& position, const Rect& expected) {
    const Rect frame = frameForQuad(position, {960, 540});
    EXPECT_NEAR(frame.minX(), expected.minX(), 1e-9);
    EXPECT_NEAR(frame.minY(), expected.minY(), 1e-9);
    EXPECT_NEAR(frame.width(), expected.width(), 1e-9);
    EXPECT_NEAR(frame.height(), expected.height(), 1e-9);
}

TEST_F(EditorWidgetsTest, AMovedLayerStaysMovedInTheSceneWithoutACommitWhileANewOneDoesNot) {
    environment->clipboard = std::make_shared<QtLayerClipboard>();
    const std::uint32_t red = 0xFF0000;
    sorven::editors::test::writePng(dir.path() / "logo.png", 480, 270, &red);
    const auto copied = timeline->copyImageToMedia(dir.path() / "logo.png");
    ASSERT_TRUE(std::holds_alternative<fs::path>(copied));
    auto scene = timeline->currentScene();
    auto layer = std::make_shared<OverlayImage>(
        makeUuidBytes(), OverlayImage::Content{.imageName = "logo.png",
                                               .position = quadForFrame(Rect::make(0, 0, 240, 135), {960, 540})});
    scene->setOverlays({layer});
    auto* view = editor<OverlayImageView>();
    view->load(scene->overlaysOf<OverlayImage>());
    ASSERT_EQ(view->overlays(), (std::vector{layer}));
    EXPECT_EQ(view->layerFrames()[0]->geometry(), QRect(0, 0, 240, 135));

    // Dragged by 100, 50: the frame moves, the release writes the position.
    DraggableImageView* picture = view->imageView(0);
    view->mouseDownView(*picture);
    view->layerFrames()[0]->move(100, 50);
    view->mouseUpView(*picture);
    expectFrame(layer->content().position, Rect::make(100, 50, 240, 135));

    // A second layer pasted, then the editor left without a commit (Escape):
    // the move is in the scene's own record, the copy is not in the scene.
    view->copyCurrentOverlay();
    view->pasteOverlay();
    EXPECT_EQ(view->overlays().size(), 2u);
    delete view;
    clock.runPending();
    EXPECT_TRUE(presenter->images.empty());
    ASSERT_EQ(scene->overlaysOf<OverlayImage>().size(), 1u);
    expectFrame(scene->overlaysOf<OverlayImage>()[0]->content().position, Rect::make(100, 50, 240, 135));
}

TEST_F(EditorWidgetsTest, ReplaceKeepsTheBottomLeftCornerAndPutsTheNewLayerOnTop) {
    const std::uint32_t red = 0xFF0000, blue = 0x0000FF;
    sorven::editors::test::writePng(dir.path() / "old.png", 480, 270, &red);
    sorven::editors::test::writePng(dir.path() / "new.png", 200, 600, &blue);
    std::vector<std::shared_ptr<OverlayImage>> layers;
    for (double x : {0.0, 300.0}) {
        ASSERT_TRUE(std::holds_alternative<fs::path>(timeline->copyImageToMedia(dir.path() / "old.png")));
        layers.push_back(std::make_shared<OverlayImage>(
            makeUuidBytes(),
            OverlayImage::Content{
                .imageName = std::get<fs::path>(timeline->copyImageToMedia(dir.path() / "old.png")).filename().string(),
                .position = quadForFrame(Rect::make(x, 100, 240, 135), {960, 540})}));
    }
    picker->answers = {dir.path() / "new.png"};
    auto* view = editor<OverlayImageView>();
    view->load(layers);
    // The lower layer is replaced: the new one is on top, the other stays.
    view->mouseDownView(*view->imageView(0));
    view->mouseUpView(*view->imageView(0));
    view->showSystemImagePicker(true);
    ASSERT_EQ(view->overlays().size(), 2u);
    EXPECT_EQ(view->overlays()[0], layers[1]);
    const auto replaced = view->overlays()[1];
    EXPECT_NE(replaced->id(), layers[0]->id());
    EXPECT_EQ(replaced->content().imageName, "new.png");
    EXPECT_EQ(view->currentIndex(), 1);
    // 200x600 is shown at half size on the 960-point canvas, up from the old bottom-left corner.
    expectFrame(replaced->content().position, Rect::make(0, 235 - 300, 100, 300));
    EXPECT_EQ(view->layerFrames()[1]->geometry(), QRect(0, -65, 100, 300));
    EXPECT_EQ(events.back(), "image_overlay_replace");
}

TEST_F(EditorWidgetsTest, AFailedCopyAddsNothingAndSaysWhy) {
    picker->answers = {dir.path() / "missing.png"};
    auto* view = editor<OverlayImageView>();
    view->load({});
    EXPECT_TRUE(view->overlays().empty());
    ASSERT_TRUE(dialogs.last());
    EXPECT_EQ(dialogs.last()->options.title, "Unable to add image");
    clock.runPending();
    EXPECT_TRUE(presenter->images.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(EditorWidgetsTest, ATooLargePictureIsRefusedBeforeItReachesTheProjectAndTheEditorCommits) {
    sorven::editors::test::writePng(dir.path() / "huge.png", 20000, 20000);
    picker->answers = {dir.path() / "huge.png"};
    auto* view = editor<OverlayImageView>();
    view->load({});
    ASSERT_TRUE(dialogs.last());
    EXPECT_EQ(dialogs.last()->options.title, "Image is too large");
    EXPECT_EQ(dialogs.last()->options.message, OverlayImageView::tooLargeMessage);
    EXPECT_TRUE(media().empty());
    clock.runPending();
    ASSERT_EQ(presenter->images.size(), 1u);
    EXPECT_TRUE(presenter->images[0].empty());
}

TEST_F(EditorWidgetsTest, CancellingThePickerOfAnEmptySceneCommitsItUnchanged) {
    picker->answers = {std::nullopt};
    auto* view = editor<OverlayImageView>();
    view->load({});
    clock.runPending();
    ASSERT_EQ(presenter->images.size(), 1u);
    EXPECT_TRUE(presenter->images[0].empty());
}

TEST_F(EditorWidgetsTest, ACameraRawPictureIsDevelopedAndStoredInMediaAsPng) {
    const auto filters = ImageLayerRules::pickerNameFilters();
    for (const char* extension : {"*.dng", "*.cr2", "*.cr3", "*.nef", "*.arw", "*.orf", "*.rw2", "*.raf"})
        EXPECT_NE(filters.front().find(extension), std::string::npos) << extension;

    // Red sites bright, the others dark: a red picture once developed.
    sorven::editors::test::writeDng(dir.path() / "shot.dng", 64, 48, 60000, 8000, 8000);
    const auto picture = PictureLoader::load(dir.path() / "shot.dng");
    ASSERT_FALSE(picture.image.isNull()) << picture.error.toStdString();
    EXPECT_EQ(picture.nominalSize, QSize(64, 48));
    EXPECT_EQ(picture.image.size(), QSize(64, 48));
    const QColor middle = picture.image.pixelColor(32, 24);
    EXPECT_GT(middle.red(), 200);
    EXPECT_GT(middle.red(), middle.green() + 100);

    // A header that claims more than the limit is refused before any data is read.
    sorven::editors::test::writeDng(dir.path() / "huge.dng", 20000, 20000, 0, 0, 0, false);
    const auto huge = PictureLoader::load(dir.path() / "huge.dng");
    EXPECT_TRUE(huge.tooLarge);
    EXPECT_TRUE(huge.image.isNull());

    picker->answers = {dir.path() / "shot.dng"};
    auto* view = editor<OverlayImageView>();
    view->load({});
    ASSERT_EQ(view->overlays().size(), 1u);
    EXPECT_EQ(media(), std::vector<fs::path>{"shot.png"});
    EXPECT_EQ(view->overlays()[0]->content().imageName, "shot.png");
    const QImage stored(QString::fromStdString((dir.path() / "Project.sorven" / "Media" / "shot.png").string()), "PNG");
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored.size(), QSize(64, 48));
    EXPECT_GT(stored.pixelColor(32, 24).red(), 200);
}

TEST(PictureLoader, AOneSidedWidePictureIsAcceptedAndCapped) {
    sorven::test::TempDir dir;
    sorven::editors::test::writePng(dir.path() / "wide.png", 20000, 100);
    const auto picture = PictureLoader::load(dir.path() / "wide.png");
    EXPECT_FALSE(picture.tooLarge);
    EXPECT_EQ(picture.nominalSize, QSize(20000, 100));
    EXPECT_EQ(picture.image.size(), QSize(1920, 100));
}

// Hostile pictures as the editor's reader meets them, each in a probe
// process whose peak memory (its own and the renderer's it starts) is
// measured: refused with a reason, never near what they announce.
TEST(PictureLoader, HostilePicturesAreRefusedWithAReasonInBoundedMemory) {
    sorven::test::TempDir dir;
    const struct {
        const char* name;
        std::function<void(const fs::path&)> write;
        bool tooLarge;
        const char* reason;  // part of the error
    } cases[] = {
        {"bomb.jpg",  // 3 KB announcing 65500x16384, progressive: 6 GB of coefficients
         [](const fs::path& file) {
             sorven::editors::test::writeJpeg(file,
                                              {.progressive = true, .declaredWidth = 65500, .declaredHeight = 16384});
         },
         true, "too large"},
        {"fan-out.pdf", [](const fs::path& file) { sorven::editors::test::writePdf(file, 612, 792, 32); }, false,
         "to render"},
        {"grey.png", [](const fs::path& file) { sorven::editors::test::writePng(file, 16384, 16384); }, true,
         "too large"},
        {"huge.png", [](const fs::path& file) { sorven::editors::test::writePng(file, 20000, 20000); }, true,
         "too large"},
        {"cut.jpg",
         [](const fs::path& file) {
             sorven::editors::test::writeJpeg(file, {.width = 320, .height = 240, .keep = 0.6});
         },
         false, "could not be read"},
    };
    const fs::path probe = sorven::test::binaryDirectory() / "editors_picture_probe";
    for (const auto& c : cases) {
        const fs::path file = dir.path() / c.name;
        c.write(file);
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            // Only so that a failure cannot take the machine's memory.
            const rlimit limit{std::uint64_t(2) << 30, std::uint64_t(2) << 30};
            ::setrlimit(RLIMIT_AS, &limit);
            ::execl(probe.c_str(), probe.c_str(), file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string output;
        char buffer[256];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, std::size_t(n));
        ::close(out[0]);
        int status = 0;
        rusage usage{};
        ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
        EXPECT_EQ(output.substr(0, 2), c.tooLarge ? "1 " : "0 ") << c.name << ": " << output;
        EXPECT_NE(output.find(" 0x0 "), std::string::npos) << c.name << ": " << output;
        EXPECT_NE(output.find(c.reason), std::string::npos) << c.name << ": " << output;
        // Peak resident size in kilobytes, of the probe and of the renderer it waited for.
        EXPECT_LT(usage.ru_maxrss, 300 * 1024) << c.name;
    }
}

// Through the editor with its reader on a thread of its own: the GUI thread
// goes on while a picture is read (nothing is decided when the pick
// returns), and a picture that cannot be used ends in a dialog that says
// why, with no layer and nothing copied into the project.
TEST_F(EditorWidgetsTest, APictureThatCannotBeUsedIsRefusedWithAMessageAndNoLayer) {
    environment->runBlocking = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
    const std::string tooLargeTitle = OverlayImageView::tooLargeTitle;
    const std::string unusableTitle = OverlayImageView::unusableTitle;
    const struct {
        const char* name;
        std::function<void(const fs::path&)> write;
        std::string title;
        const char* message;  // part of the dialog's message
    } cases[] = {
        {"bomb.jpg",
         [](const fs::path& file) {
             sorven::editors::test::writeJpeg(file,
                                              {.progressive = true, .declaredWidth = 65500, .declaredHeight = 16384});
         },
         tooLargeTitle, "7680x4320"},
        {"fan-out.pdf", [](const fs::path& file) { sorven::editors::test::writePdf(file, 612, 792, 32); },
         unusableTitle, "to render"},
        {"grey.png", [](const fs::path& file) { sorven::editors::test::writePng(file, 16384, 16384); }, tooLargeTitle,
         "7680x4320"},
        // Within any two sides, but more pixels than the compositor draws.
        {"wide.png", [](const fs::path& file) { sorven::editors::test::writePng(file, 8000, 5000); }, tooLargeTitle,
         "7680x4320"},
        {"cut.jpg",
         [](const fs::path& file) {
             sorven::editors::test::writeJpeg(file, {.width = 320, .height = 240, .keep = 0.6});
         },
         unusableTitle, "damaged JPEG"},
        {"notes.png", [](const fs::path& file) { std::ofstream(file) << "not a picture"; }, unusableTitle,
         "not a picture"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir.path() / c.name;
        c.write(file);
        const std::size_t dialogsBefore = dialogs.shown.size();
        picker->answers = {file};
        auto* view = editor<OverlayImageView>();
        view->load({});
        EXPECT_EQ(dialogs.shown.size(), dialogsBefore) << c.name << ": decided on the GUI thread";
        ASSERT_TRUE(answered(view, dialogsBefore)) << c.name;
        ASSERT_EQ(dialogs.shown.size(), dialogsBefore + 1) << c.name;
        EXPECT_EQ(dialogs.last()->options.title, c.title) << c.name;
        const std::string message = dialogs.last()->options.message.value_or("");
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        EXPECT_TRUE(view->overlays().empty()) << c.name;
        EXPECT_TRUE(media().empty()) << c.name;
        delete view;
    }
    // The refusals cost this process little, and the PDF was rendered in
    // another (the renderer, whose peak is its own).
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    EXPECT_LT(self.ru_maxrss, 300 * 1024);
    EXPECT_GT(children.ru_maxrss, 0);
    EXPECT_LT(children.ru_maxrss, 300 * 1024);
}

// A PDF's first page and a JPEG are rendered away from the GUI thread and
// stored in "Media" as PNGs of their capped pictures, which the compositor reads.
TEST_F(EditorWidgetsTest, APdfPageAndAJpegBecomeLayersStoredAsPng) {
    environment->runBlocking = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
    sorven::editors::test::writePdf(dir.path() / "page.pdf", 400, 300, 1);
    sorven::editors::test::writeJpeg(dir.path() / "photo.jpg", {.width = 4000, .height = 100, .rgb = 0xFF0000});
    picker->answers = {dir.path() / "page.pdf"};
    auto* view = editor<OverlayImageView>();
    view->load({});
    ASSERT_TRUE(answered(view, 0));
    ASSERT_EQ(view->overlays().size(), 1u) << (dialogs.last() ? dialogs.last()->options.message.value_or("") : "");
    picker->answers = {dir.path() / "photo.jpg"};
    view->showSystemImagePicker(false);
    ASSERT_TRUE(answered(view, 0, 1));
    ASSERT_EQ(view->overlays().size(), 2u) << (dialogs.last() ? dialogs.last()->options.message.value_or("") : "");
    EXPECT_EQ(media(), (std::vector<fs::path>{"page.png", "photo.png"}));
    const auto stored = [&](const char* name) {
        return QImage(QString::fromStdString((dir.path() / "Project.sorven" / "Media" / name).string()), "PNG");
    };
    EXPECT_EQ(stored("page.png").size(), QSize(400, 300));
    EXPECT_GT(stored("page.png").pixelColor(200, 150).red(), 200);
    EXPECT_LT(stored("page.png").pixelColor(200, 150).green(), 60);
    // 4000 wide is more than any side the stream has; its pixels are few.
    EXPECT_EQ(stored("photo.png").size(), QSize(1920, 100));
    // What the compositor draws: the layer's own picture.
    ASSERT_TRUE(view->overlays()[1]->image());
    EXPECT_EQ(view->overlays()[1]->image()->width(), 1920);
}

TEST_F(EditorWidgetsTest, ThePositionControlFollowsTheVisionCapabilityOnceTheEditorIsOpen) {
    // Opened before the launch's calibration has decided: no mask yet.
    std::atomic<bool> capable = false;
    Published<bool> decided(false);
    environment->canMask = [&] { return capable.load(); };
    environment->maskCapability = decided.publisher();
    auto* image = editor<OverlayImageView>();
    auto* text = editor<OverlayTextView>();
    clock.runPending();
    const auto offered = [&] { return std::pair{!image->buttonMask()->isHidden(), !text->buttonMask()->isHidden()}; };
    EXPECT_EQ(offered(), std::pair(false, false));

    // Decided on the calibration's thread.
    capable = true;
    std::thread([&] { decided.set(true); }).join();
    clock.runPending();
    EXPECT_EQ(offered(), std::pair(true, true));

    capable = false;
    decided.set(false);
    clock.runPending();
    EXPECT_EQ(offered(), std::pair(false, false));
}

TEST(QtFilePicker, OpensInThePicturesFolderThenInTheFolderOfTheLastPick) {
    sorven::test::TempDir dir;
    const fs::path pictures = dir.path() / "Bilder";
    const fs::path elsewhere = dir.path() / "elsewhere";
    for (const auto& folder : {dir.path() / "config", pictures, elsewhere}) fs::create_directories(folder);
    sorven::editors::test::writePng(elsewhere / "logo.png", 4, 4);
    std::ofstream(dir.path() / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << pictures.string() << "\"\n";
    const std::string previousConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);

    QWidget window;
    QtFilePicker picker;
    std::vector<std::optional<fs::path>> answers;
    const auto open = [&]() -> QFileDialog* {
        picker.pickFile(&window, "Select Image", {"Images (*.png)"},
                        [&](const std::optional<fs::path>& file) { answers.push_back(file); });
        const auto dialogs = window.findChildren<QFileDialog*>("filePicker");
        return dialogs.isEmpty() ? nullptr : dialogs.last();
    };
    const auto folderOf = [](QFileDialog* dialog) {
        return fs::path(dialog->directory().absolutePath().toStdString());
    };

    QFileDialog* first = open();
    ASSERT_TRUE(first);
    EXPECT_TRUE(fs::equivalent(folderOf(first), pictures)) << folderOf(first);
    first->selectFile(QString::fromStdString((elsewhere / "logo.png").string()));
    static_cast<QDialog*>(first)->accept();  // the dialog's own accept, as its Open button runs it
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    EXPECT_TRUE(fs::equivalent(*answers[0], elsewhere / "logo.png"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QFileDialog* second = open();
    ASSERT_TRUE(second);
    EXPECT_TRUE(fs::equivalent(folderOf(second), elsewhere)) << folderOf(second);
    static_cast<QDialog*>(second)->reject();
    EXPECT_EQ(answers.size(), 2u);
    if (previousConfig.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", previousConfig.c_str(), 1);
}

TEST_F(EditorWidgetsTest, AClickThenATypedKeyReplacesANewLayersPrompt) {
    auto* view = editor<OverlayTextView>();
    view->load({});
    DraggableTextField* field = view->textField(0);
    ASSERT_TRUE(field);
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    EXPECT_FALSE(view->isEditingText());
    QTest::keyClicks(field, "Hi");
    EXPECT_TRUE(view->isEditingText());
    EXPECT_EQ(view->overlays()[0]->content().text, "Hi");
}

// A new layer waits for its text: the keys typed next go into it, with no
// click first, whether the editor opened on it or Add made it.
TEST_F(EditorWidgetsTest, TypedKeysGoIntoANewTextLayerAtOnce) {
    auto* view = editor<OverlayTextView>();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    view->load({});
    ASSERT_EQ(view->overlays().size(), 1u);
    auto* focus = QApplication::focusWidget();
    ASSERT_EQ(focus, view->textField(0)) << "the keys go to "
                                         << (focus ? focus->objectName().toStdString() : "nothing");
    QTest::keyClicks(focus, "Title");
    EXPECT_EQ(view->overlays()[0]->content().text, "Title");

    view->addNewTextOverlay();
    ASSERT_EQ(view->overlays().size(), 2u);
    focus = QApplication::focusWidget();
    ASSERT_EQ(focus, view->textField(1));
    QTest::keyClicks(focus, "Caption");
    EXPECT_EQ(view->overlays()[1]->content().text, "Caption");
    EXPECT_EQ(view->overlays()[0]->content().text, "Title");
}

// A line wider than the picture is drawn cut at both sides; the editor marks
// where, and the marks go when the text fits again.
TEST_F(EditorWidgetsTest, AnEditedLineWiderThanThePictureShowsWhereItIsCut) {
    auto* view = editor<OverlayTextView>();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    view->load({});
    DraggableTextField* field = view->textField(0);
    ASSERT_TRUE(field);
    const auto marks = [&] { return view->findChildren<QWidget*>("textCutMark"); };
    EXPECT_TRUE(marks().empty());
    QTest::keyClicks(field, "A title far too long to fit on one line of the picture");
    const auto cut = marks();
    ASSERT_EQ(cut.size(), 2) << "the layer is " << field->width() << " wide on a 960 picture";
    const int left = std::min(cut[0]->x(), cut[1]->x()),
              right = std::max(cut[0]->geometry().right(), cut[1]->geometry().right());
    EXPECT_LE(left, 1);
    EXPECT_GE(right, 958);
    for (QWidget* mark : cut) EXPECT_EQ(mark->accessibleName(), "Text cut here");
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, "Short");
    EXPECT_TRUE(marks().empty());
}

TEST_F(EditorWidgetsTest, ANewTextLayerIsCentredAndKeepsItsCentreWhileItGrows) {
    auto* view = editor<OverlayTextView>();
    view->load({});
    ASSERT_EQ(view->overlays().size(), 1u);
    const auto layer = view->overlays()[0];
    EXPECT_EQ(layer->content().text, "Type here...");
    ASSERT_TRUE(layer->content().position);
    const Rect before = frameForQuad(*layer->content().position, {960, 540});
    EXPECT_NEAR(before.midX(), 480, 1);
    EXPECT_NEAR(before.midY(), 270, 1);

    DraggableTextField* field = view->textField(0);
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isReadOnly());
    // A double click as the window system reports it: press, release,
    // press, double click, release.
    const QPointF at = field->rect().center();
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                      QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent event(type, at, field->mapToGlobal(at), Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, {});
        QApplication::sendEvent(field, &event);
    }
    EXPECT_FALSE(field->isReadOnly());
    // The prompt goes at the first key; what is typed after it is added.
    QTest::keyClicks(field, "Hello");
    EXPECT_TRUE(view->isEditingText());
    EXPECT_EQ(layer->content().text, "Hello");
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, " and more");
    EXPECT_EQ(layer->content().text, "Hello and more");
    const Rect after = frameForQuad(*layer->content().position, {960, 540});
    EXPECT_GT(after.width(), before.width());
    EXPECT_NEAR(after.midX(), 480, 1);
    EXPECT_NEAR(after.midY(), 270, 1);

    // Done drops the selected layer only when its text is empty.
    view->done();
    clock.runPending();
    EXPECT_FALSE(view->isEditingText());
    ASSERT_EQ(presenter->texts.size(), 1u);
    EXPECT_EQ(presenter->texts[0].size(), 1u);
    field->setText("");
    layer->update([](OverlayText::Content& c) { c.text = ""; });
    view->done();
    clock.runPending();
    ASSERT_EQ(presenter->texts.size(), 2u);
    EXPECT_TRUE(presenter->texts[1].empty());
}

}  // namespace
}  // namespace sorven::editors
