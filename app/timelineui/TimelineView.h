// The timeline band at the bottom of the main window: the clip strip with
// the playhead and the skimming marker, the playback controls with the
// elapsed and total duration, the record button with its running time, and
// a slot for the audio controls (`viewAudio`, filled by whoever builds
// them). It is the one writer of the timeline manager's state: the record
// button sets recording and live, a click on a clip, a drag of the
// playhead, previous, next, split and merge set replaying, and the live
// edge and the empty look set live again.
//
// Every clip edit saves the project at once and sends one event; split, the
// source swap and merge go on the undo manager through ClipEditHistory,
// which drops a record whose clips or project changed since.
//
// GUI thread (the main loop's). The managers' streams are received on the
// main loop; exports report on their own threads and are brought back there
// before they touch the band.
#pragma once

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/model/shared/EventSink.h"
#include "app/model/shared/RunOnMain.h"
#include "app/model/shared/TimelineDelegate.h"
#include "app/model/shared/TimelineViewProtocol.h"
#include "app/timelineui/TimelineDialogs.h"
#include "app/timelineui/model/ClipEditHistory.h"
#include "app/timelineui/model/TimelineGeometry.h"
#include "kit/core/UndoManager.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Result.h"
#include "kit/platform/Timer.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/export/BaseExporter.h"

class QLabel;
class QScrollArea;
class QMenu;

namespace sorven {
class CustomButton;
class CustomView;
class FilmstripManager;
class OverlayScreen;
class RecordingManager;
class TrackableView;
}  // namespace sorven

namespace sorven::timelineui {

class ClipStrip;
class PlayheadView;
class SkimmingView;

class TimelineView final : public QWidget, public TimelineViewProtocol {
    Q_OBJECT
public:
    using ExporterMaker = std::function<std::shared_ptr<BaseExporter>(
        const std::shared_ptr<Timeline>& timeline, const ClipPtr& clip, const std::filesystem::path& destination)>;

    struct Environment {
        TimelineManager* manager = nullptr;
        RecordingManager* recordings = nullptr;
        // Nothing: no thumbnails are reloaded.
        FilmstripManager* filmstrip = nullptr;
        UndoManager* undoManager = nullptr;
        // The main loop: its timers, its clock and where streams are received.
        Executor* main = nullptr;
        TimelineDialogs* dialogs = nullptr;
        EventSink* events = nullptr;
        // A microphone is selected; the device list holds one.
        std::function<bool()> hasInputDevice;
        std::function<bool()> hasAudioInputs;
        // Whether a scene's screen is there to record (its display exists);
        // nothing: every screen counts.
        std::function<bool(const OverlayScreen&)> screenIsThere;
        // A free video name in the media library's root folder, or why the
        // library cannot take a movie now (LibraryError::gone).
        std::function<Result<std::filesystem::path>()> libraryVideoName;
        // A clip's exporter, or the whole project's when the clip is null.
        ExporterMaker makeExporter;
        // Opens the Library window.
        std::function<void()> openLibrary;
    };

    explicit TimelineView(Environment environment, QWidget* parent = nullptr);
    ~TimelineView() override;

    // Builds the widgets, then subscribes (the project switch comes first).
    void setupView();

    // TimelineViewProtocol
    void deleteAllClips(bool deleteRecordings) override;
    void exportTimeline() override;
    void setDelegate(std::weak_ptr<TimelineDelegate> delegate) override { delegate_ = std::move(delegate); }
    std::optional<Instant> recordingStartTimestamp() const override { return recordingStartTimestamp_; }

    // The scenes drawer in clip-source mode: the part of `clip` after the
    // playhead shows that scene's recording.
    void swapClipSource(const UuidBytes& sceneID, const std::string& sceneTitle, const ClipPtr& clip);

    // --- Record button (also its action) --------------------------------
    void buttonRecordClicked();
    void startRecording();
    void stopRecording();

    // --- Clip cell menu ---------------------------------------------------
    void didClickSplitClip(const ClipPtr& clip, double fraction);
    void didClickMergeClip(const ClipPtr& clip, Clip::MergeDirection direction);
    void didClickReplaceScene(const ClipPtr& clip, std::size_t index, const std::string& sceneTitle,
                              const UuidBytes& sceneID);
    void didClickDeleteClip(std::size_t index);
    // The confirmed delete, of the clip with that id (the list may have
    // changed while the dialog was open).
    void didClickDeleteClipConfirmed(const UuidBytes& clipID);
    void didClickExportClip(const ClipPtr& clip);
    // The cell's menu for the clip at `index`, the point in the cell where
    // it was opened and the cell's width; null while recording or for an
    // ambient clip.
    QMenu* makeClipMenu(std::size_t index, QPointF pointInCell, double cellWidth);

    // --- Playback, playhead, skimming (strip coordinates) -----------------
    void didSelectClip(std::size_t index);
    // A click on the strip at x: the replay goes to the point under the pointer.
    void clickClip(double x);
    void buttonPlaybackPreviousClicked();
    void buttonPlaybackNextClicked();
    void buttonPlaybackLoopClicked();
    // A drag of the playhead's handle to strip position x, `dx` into the handle.
    void movePlayhead(double x, double dx);
    void skimTo(double x, double y);
    void skimExited();
    void scrub(double x);
    void skim(double x);
    // The cell at strip position x.
    std::optional<std::size_t> clipItem(double x) const;

    // --- Parts, for the main view and tests --------------------------------
    ClipStrip* collectionView() const { return strip_; }
    QWidget* viewTimelineBack() const { return viewTimelineBack_; }
    QWidget* viewAudio() const { return viewAudio_; }
    PlayheadView* viewPlayhead() const { return viewPlayhead_; }
    SkimmingView* viewSkimming() const { return viewSkimming_; }
    QScrollArea* scrollView() const { return scrollView_; }
    CustomButton* buttonRecord() const { return buttonRecord_; }
    CustomButton* buttonPlaybackPrevious() const { return buttonPlaybackPrevious_; }
    CustomButton* buttonPlaybackPlay() const { return buttonPlaybackPlay_; }
    CustomButton* buttonPlaybackPause() const { return buttonPlaybackPause_; }
    CustomButton* buttonPlaybackNext() const { return buttonPlaybackNext_; }
    CustomButton* buttonPlaybackLoop() const { return buttonPlaybackLoop_; }
    QLabel* labelPartialPlaybackDuration() const { return labelPartialPlaybackDuration_; }
    QLabel* labelTotalPlaybackDuration() const { return labelTotalPlaybackDuration_; }
    QLabel* labelRecordTimer() const { return labelRecordTimer_; }
    CustomView* viewRecordTimer() const { return viewRecordTimer_; }
    QWidget* viewPlaybackControls() const { return viewPlaybackControls_; }
    QWidget* viewPlaybackDuration() const { return viewPlaybackDuration_; }
    double recordTimerWidth() const { return recordTimerWidth_; }
    double playheadConstant() const { return playheadConstant_; }
    double skimmingConstant() const { return skimmingConstant_; }
    std::optional<std::pair<ClipPtr, double>> scrubProgress() const { return scrubProgress_; }
    std::optional<std::pair<ClipPtr, double>> skimProgress() const { return skimProgress_; }
    bool isScrollAtEnd() const { return isScrollAtEnd_; }
    // The loop button's image name.
    std::string loopImageName() const { return loopImageName_; }
    // The record button's image name.
    std::string recordImageName() const { return recordImageName_; }
    bool isExporting() const { return clipExporter_ || timelineExporter_; }

signals:
    // An export ended, whichever way, before its outcome is shown: what
    // waited on it (a question about quitting) goes first.
    void exportEnded();

private:
    // The band while it lives, for what the toolkit reports (clicks, drags,
    // menu choices): that runs as a task of the main loop, where the managers
    // and the player live, and not once the band is gone.
    std::weak_ptr<TimelineView> weakSelf();
    void buildContent();
    void subscribe();
    std::shared_ptr<Timeline> timeline() const { return environment_.manager->currentTimeline(); }
    TimelineManager::State state() const { return environment_.manager->state(); }
    void setState(TimelineManager::State state);
    bool projectIsEmpty() const;
    void save();
    void track(const std::string& event, AnalyticsProperties properties);
    void showDialog(const std::string& title, const std::string& message);
    void reloadFilmstrip(const UuidBytes& clipID);

    // Project and clip list.
    void projectChanged(const std::shared_ptr<Timeline>& timeline);
    void clipsChanged();
    void reloadTimeline();

    // Shared steps.
    void fadeIn(QWidget* view);
    void dim(QWidget* view);
    void setPlaybackButtonsEnabled(bool enabled);
    void liveEdgeStep();
    void recordingEdgeStep();
    void emptyLook();
    void showTotalDuration();
    // The readout's first half at the playhead's place.
    void showDurationAtPlayhead();
    void updateDurationLabels(const std::optional<std::pair<ClipPtr, double>>& position);
    double totalDuration() const;
    void scrollToEnd();
    void scrollEndCheck();

    // Recording.
    void showRecordingStarted();
    void showRecordingStopped();
    void startRecordTimer();
    void stopRecordTimer();
    void recordTimeTick();
    void startGrowingTimeline();
    void growingStep();
    void setRecordTimerWidth(double width);
    void reloadClipSizes();
    // The recording look ends with the recording mode, whoever ends it (a
    // recording that failed returns the mode to live by itself).
    void followRecordingState();
    void leaveRecordingLook();

    // Playhead.
    void setPlayheadConstant(double constant);
    void setSkimmingConstant(double constant);
    double playheadCentre() const;
    void placePlayheadAtCellStart(std::size_t index);
    void placePlayheadForPlayback(const ClipPtr& clip, double fraction);
    void movePlayheadToSkimmingView();
    void scrubAtPlayhead();
    void replayAtClipStart(std::size_t index);
    void scrubProgressChanged(const ClipPtr& clip, double fraction);
    void skimProgressChanged(const ClipPtr& clip, double fraction);
    void showLoopMode(TimelinePlayer::LoopMode mode);

    // After a split or a swap: the strip, the file, the thumbnails and the players.
    void showSplit(const Timeline::SplitResult& split);

    // Export.
    void startExport(const ClipPtr& clip);
    void exportFinished(ExportResult result);
    // A movie that lost much of its pictures or length (`report`) is
    // reported as incomplete, not as a success.
    void showExportResult(const ExportResult& result, const ExportReport& report);

    Environment environment_;
    std::weak_ptr<TimelineDelegate> delegate_;
    ClipEditHistory history_;

    QWidget* viewTimelineBack_ = nullptr;
    QScrollArea* scrollView_ = nullptr;
    ClipStrip* strip_ = nullptr;
    PlayheadView* viewPlayhead_ = nullptr;
    SkimmingView* viewSkimming_ = nullptr;
    QWidget* viewPlaybackControls_ = nullptr;
    CustomButton* buttonPlaybackPrevious_ = nullptr;
    CustomButton* buttonPlaybackPlay_ = nullptr;
    CustomButton* buttonPlaybackPause_ = nullptr;
    CustomButton* buttonPlaybackNext_ = nullptr;
    CustomButton* buttonPlaybackLoop_ = nullptr;
    QWidget* viewPlaybackDuration_ = nullptr;
    QLabel* labelPartialPlaybackDuration_ = nullptr;
    QLabel* labelTotalPlaybackDuration_ = nullptr;
    QWidget* viewAudio_ = nullptr;
    CustomView* viewRecordTimer_ = nullptr;
    CustomButton* buttonRecord_ = nullptr;
    QLabel* labelRecordTimer_ = nullptr;

    double recordTimerWidth_ = RecordBand::idleWidth;
    bool recordBandWidened_ = false;
    bool showsRecordingLook_ = false;
    double playheadConstant_ = 0;
    double skimmingConstant_ = 0;
    bool isScrollAtEnd_ = true;
    std::optional<std::pair<ClipPtr, double>> scrubProgress_;
    std::optional<std::pair<ClipPtr, double>> skimProgress_;
    std::string loopImageName_ = "Icon-Playback-Loop";
    std::string recordImageName_ = "Icon-Timeline-Record-Start";

    std::optional<Instant> recordingStartTimestamp_;
    Timer recordingTimer_;
    Timer growingTimelineTimer_;
    std::shared_ptr<BaseExporter> clipExporter_;
    std::shared_ptr<BaseExporter> timelineExporter_;
    // Until the export ends; "Move to background" sends the progress to the toast instead.
    std::shared_ptr<TimelineDialog> progressDialog_;
    bool progressMovedToBackground_ = false;

    CancellableSet cancellables_;
    CancellableSet cancellableClips_;
    // Callbacks posted to the main loop hold this weakly.
    std::shared_ptr<TimelineView*> alive_;
};

}  // namespace sorven::timelineui
