#include "app/timelineui/SharedTimelineBand.h"

#include "app/main/presenter/EventTracking.h"
#include "app/timelineui/TimelineView.h"
#include "app/uikit/dialog/DialogWireFrame.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/platform/MainLoop.h"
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

class KitDialogs final : public TimelineDialogs {
public:
    std::shared_ptr<TimelineDialog> show(DialogOptions options) override {
        auto view = DialogWireFrame::createModule(std::move(options));
        view->show();
        return std::make_shared<KitDialog>(std::move(view));
    }
};

}  // namespace

TimelineView* makeSharedTimelineBand(QWidget* parent, std::function<void()> openLibrary) {
    static KitDialogs dialogs;
    TimelineView::Environment e;
    e.manager = &TimelineManager::shared();
    e.recordings = &RecordingManager::shared();
    e.filmstrip = &FilmstripManager::shared();
    e.undoManager = &TimelineManager::undoManager();
    e.main = &MainLoop::shared();
    e.dialogs = &dialogs;
    e.events = &mainscreen::EventTracking::shared();
    e.hasInputDevice = [] { return AudioServerRouter::shared().inputDevice().has_value(); };
    e.hasAudioInputs = [] { return !CaptureDeviceBrowser::shared().audioInputs().empty(); };
    e.libraryVideoName = [] { return MediaLibrary::shared()->filePathURL(SorvenFileType::video); };
    e.makeExporter = [](const std::shared_ptr<Timeline>& timeline, const ClipPtr& clip,
                        const std::filesystem::path& destination) -> std::shared_ptr<BaseExporter> {
        if (clip) return ClipExporter::make(*timeline, *clip, destination);
        return TimelineExporter::make(timeline, destination);
    };
    e.openLibrary = std::move(openLibrary);
    auto* band = new TimelineView(std::move(e), parent);
    band->setupView();
    return band;
}

}  // namespace sorven::timelineui
