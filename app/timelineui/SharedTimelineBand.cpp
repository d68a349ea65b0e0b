#include "app/timelineui/SharedTimelineBand.h"

#include <QDialog>
#include <QPointer>

#include "app/timelineui/TimelineView.h"
#include "app/uikit/dialog/DialogWireFrame.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/screen/DisplaysAndWindowsBrowser.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/timeline/export/ClipExporter.h"
#include "kit/timeline/export/TimelineExporter.h"
#include "kit/timeline/filmstrip/FilmstripManager.h"
#include "kit/timeline/recording/RecordingManager.h"

namespace sorven::timelineui {

namespace {

class KitDialog final : public TimelineDialog {
public:
    explicit KitDialog(std::shared_ptr<DialogView> view) : view_(std::move(view)) {}
    void setProgress(double percent) override { view_->setProgress(percent); }
    void dismiss() override { view_->dismiss(); }

private:
    std::shared_ptr<DialogView> view_;
};

// The band's dialogs (an export's progress and outcome, a recording's
// problems) are about the window that holds the band, whichever window is
// active when they come.
class KitDialogs final : public QObject, public TimelineDialogs {
public:
    explicit KitDialogs(QWidget* anchor) : anchor_(anchor) {}
    std::shared_ptr<TimelineDialog> show(DialogOptions options) override {
        const auto title = QString::fromStdString(options.title.value_or(""));
        auto view = DialogWireFrame::createModule(std::move(options));
        // Window managers and tools find the dialog by its title.
        if (QDialog* dialog = view->dialog()) dialog->setWindowTitle(title);
        if (anchor_) view->setHost(anchor_->window());
        view->show();
        return std::make_shared<KitDialog>(std::move(view));
    }

private:
    QPointer<QWidget> anchor_;
};

}  // namespace

TimelineView* makeSharedTimelineBand(Engine& engine, const ProcessServices& services, EventSink& events,
                                     QWidget* parent, std::function<void()> openLibrary) {
    auto* dialogs = new KitDialogs(parent);
    TimelineView::Environment e;
    e.manager = &engine.timelines();
    e.recordings = &engine.recordings();
    e.filmstrip = &engine.filmstrip();
    e.undoManager = &engine.timelines().undoManager();
    e.main = &services.main;
    e.dialogs = dialogs;
    e.events = &events;
    e.hasInputDevice = [&router = engine.audioRouter()] { return router.inputDevice().has_value(); };
    e.hasAudioInputs = [&devices = engine.devices()] { return !devices.audioInputs().empty(); };
    e.screenIsThere = [&displays = engine.displays()](const OverlayScreen& screen) {
        // Before the first reading the lists are empty for want of a look.
        return !displays.listed() || screen.isSourceAvailable(displays);
    };
    // A library whose working folder is there (or can be made again) is the
    // library it was, so its root takes the movie.
    e.libraryVideoName = [library = services.library]() -> Result<std::filesystem::path> {
        if (auto ready = library->readyProcessingFolder(); !ready) return ready.error();
        return library->filePathURL(SorvenFileType::video);
    };
    e.makeExporter = [library = services.library, compositing = engine.compositorServices(),
                      exporting = engine.exportServices()](
                         const std::shared_ptr<Timeline>& timeline, const ClipPtr& clip,
                         const std::filesystem::path& destination) -> std::shared_ptr<BaseExporter> {
        if (clip) return ClipExporter::make(*timeline, *clip, destination, compositing, exporting);
        return TimelineExporter::make(timeline, destination, compositing, exporting, {.library = library});
    };
    e.openLibrary = std::move(openLibrary);
    auto* band = new TimelineView(std::move(e), parent);
    // Gone with the band, after it.
    dialogs->setParent(band);
    band->setupView();
    return band;
}

}  // namespace sorven::timelineui
