// The record button: its checks and dialogs, starting and stopping the
// recording, the record-time band and the growing clip at the live edge.
#include <QLabel>

#include "app/model/shared/RunOnMain.h"
#include "app/timelineui/ClipStrip.h"
#include "app/timelineui/PlayheadView.h"
#include "app/timelineui/TimelineIcons.h"
#include "app/timelineui/TimelineView.h"
#include "app/timelineui/model/RecordingChecks.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/CustomView.h"
#include "app/uikit/GradientLayer.h"
#include "app/uikit/ViewEffects.h"
#include "kit/core/Log.h"
#include "kit/timeline/recording/RecordingManager.h"

namespace sorven::timelineui {

namespace {

using namespace std::chrono_literals;

// Grey fading in from nothing to a faint white, left to right.
void layRecordGradient(QWidget* band, double width) {
    // The gradient covers exactly the width passed in and does not follow the band, so it is laid
    // again when the band widens.
    addGradient(band, {Color(0.496, 0.496, 0.496, 0), Color(1, 1, 1, 0.17)}, {0, 1},
                QRectF(0, 0, width, band->height()), QPointF(0, 0.5), QPointF(1, 0.5));
}

double secondsBetween(Instant from, Instant to) { return std::chrono::duration<double>(to - from).count(); }

}  // namespace

// Gathers the facts, leaves the choice to decideRecord and carries it out. Stop and start act at
// once, while confirm and refuse both go on to a dialog.
void TimelineView::buttonRecordClicked() {
    RecordInputs inputs;
    inputs.isRecording = environment_.recordings->isRecording();
    // A callback that is not set counts as no device, and the same goes for the audio inputs
    // below.
    inputs.hasInputDevice = environment_.hasInputDevice && environment_.hasInputDevice();
    inputs.hasAudioInputs = environment_.hasAudioInputs && environment_.hasAudioInputs();
    // The sources the recording would make its recorders for.
    if (const auto project = timeline())
        inputs.hasRecordableSource = !RecordingManager::sourceIDs(*project, environment_.screenIsThere).empty();
    const auto decision = decideRecord(inputs);
    switch (decision.action) {
        case RecordDecision::Action::stop: return stopRecording();
        case RecordDecision::Action::start: return startRecording();
        case RecordDecision::Action::confirm:
        case RecordDecision::Action::refuse: break;
    }
    // Without a dialog service both remaining cases end here, so a recording that needs confirming
    // is not started.
    if (!environment_.dialogs) return;
    DialogOptions options;
    options.title = decision.title;
    options.message = decision.message;
    if (decision.action == RecordDecision::Action::refuse) {
        Log::warning("Not recording: " + decision.title);
        options.buttons = {DialogButton::ok()};
        environment_.dialogs->show(std::move(options));
        return;
    }
    // The answer can come after the view has gone, so the handler holds only a weak handle. It
    // posts the start to the main executor instead of running it inside the dialog's own callback.
    options.buttons = {DialogButton::cancel(), DialogButton{"Record",
                                                            [main = environment_.main, band = weakSelf()] {
                                                                runOnMain(
                                                                    main, band, [](auto& v) { v.startRecording(); },
                                                                    MainHop::alwaysPost);
                                                            },
                                                            DialogButton::Role::primary()}};
    environment_.dialogs->show(std::move(options));
}

// The state and the look flag are set before the recorders start. If the state later leaves
// recording by some way other than the button, followRecordingState finds the flag and clears the
// look.
void TimelineView::startRecording() {
    environment_.manager->player().pause();
    setState(TimelineManager::State::recording);
    showsRecordingLook_ = true;
    environment_.recordings->startRecording(timeline());
    startGrowingTimeline();
    showRecordingStarted();
    startRecordTimer();
}

// Clears the look directly instead of waiting for the state stream. The flag is then off, so the
// later announcement does not clear it a second time.
void TimelineView::stopRecording() {
    environment_.recordings->stopRecording();
    setState(TimelineManager::State::live);
    leaveRecordingLook();
}

// Catches recordings that end without stopRecording. The sink holds the view weakly, so an
// announcement delivered after the view is destroyed does nothing.
void TimelineView::followRecordingState() {
    std::weak_ptr<TimelineView*> weak = alive_;
    cancellables_.insert(
        environment_.manager->statePublisher().receiveOn(*environment_.main).sink([weak](TimelineManager::State) {
            auto self = weak.lock();
            // Read when delivered: the stream announces before storing.
            if (self && (*self)->showsRecordingLook_ && (*self)->state() != TimelineManager::State::recording)
                (*self)->leaveRecordingLook();
        }));
}

// Reached from the button or from the state stream, whichever comes first. The flag is dropped at
// the start so that the other one finds nothing left to do.
void TimelineView::leaveRecordingLook() {
    showsRecordingLook_ = false;
    growingTimelineTimer_.cancel();
    stopRecordTimer();
    showRecordingStopped();
    reloadClipSizes();
    setPlaybackButtonsEnabled(true);
    fadeIn(viewPlaybackControls_);
    fadeIn(viewPlaybackDuration_);
    liveEdgeStep();
    showTotalDuration();
}

void TimelineView::showRecordingStarted() {
    recordImageName_ = "Icon-Timeline-Record-Stop";
    buttonRecord_->setIcon(timelineIcon(recordImageName_.c_str()));
    dim(viewPlaybackControls_);
    animateAlpha(viewPlaybackDuration_, 0, 0.3, {.hideWhenDone = true});
    recordingEdgeStep();
    // The fade-out in showRecordingStopped ends by hiding the label, so it has to be shown again
    // before its alpha can matter.
    labelRecordTimer_->show();
    setRecordTimerWidth(RecordBand::recordingWidth);
    animateAlpha(labelRecordTimer_, 1, 0.3);
    layRecordGradient(viewRecordTimer_, RecordBand::recordingWidth);
}

void TimelineView::showRecordingStopped() {
    recordImageName_ = "Icon-Timeline-Record-Start";
    buttonRecord_->setIcon(timelineIcon(recordImageName_.c_str()));
    setRecordTimerWidth(RecordBand::idleWidth);
    removeGradient(viewRecordTimer_);
    animateAlpha(labelRecordTimer_, 0, 0.3, {.hideWhenDone = true});
}

// The exact width is kept in the field, while the widget gets it cut down to whole pixels.
void TimelineView::setRecordTimerWidth(double width) {
    recordTimerWidth_ = width;
    viewRecordTimer_->setFixedWidth(static_cast<int>(width));
}

// The start time is taken from the main executor's clock, the same one the ticks read. The widened
// flag is reset so each recording begins with the narrow band.
void TimelineView::startRecordTimer() {
    showRecordingStarted();
    recordingStartTimestamp_ = environment_.main->clock().now();
    recordBandWidened_ = false;
    std::weak_ptr<TimelineView*> weak = alive_;
    recordingTimer_ = Timer::repeating(*environment_.main, 1s, [weak] {
        if (auto self = weak.lock()) (*self)->recordTimeTick();
    });
    // Fills the label at once, since the timer's first tick is a second away.
    recordTimeTick();
}

// The time is worked out from the start, not by counting ticks, so late ticks do not make it
// drift: a tick arriving at 3.2 seconds shows the text for 3.2, however many came before.
void TimelineView::recordTimeTick() {
    if (!recordingStartTimestamp_) return;
    const double elapsed = secondsBetween(*recordingStartTimestamp_, environment_.main->clock().now());
    labelRecordTimer_->setText(QString::fromStdString(durationText(elapsed)));
    // Once the time has hours, whichever tick sees it first: a late tick
    // that skips the hour's own second still widens the band.
    if (!recordBandWidened_ && RecordBand::width(elapsed) == RecordBand::longRecordingWidth) {
        // Remembered so that the band and its gradient are not laid again on every later tick.
        recordBandWidened_ = true;
        setRecordTimerWidth(RecordBand::longRecordingWidth);
        layRecordGradient(viewRecordTimer_, RecordBand::longRecordingWidth);
    }
}

void TimelineView::stopRecordTimer() {
    // The start stays readable: the main view reports the length once the recording has ended.
    recordingTimer_.cancel();
    setPlaybackButtonsEnabled(true);
    fadeIn(viewPlaybackControls_);
    fadeIn(viewPlaybackDuration_);
    liveEdgeStep();
}

// Any earlier timer is cancelled first, so two never run side by side. The first step is posted to
// run straight after the current work, and the rest follow once a second.
void TimelineView::startGrowingTimeline() {
    growingTimelineTimer_.cancel();
    std::weak_ptr<TimelineView*> weak = alive_;
    auto step = [weak] {
        if (auto self = weak.lock()) (*self)->growingStep();
    };
    runOnMain(environment_.main, step, MainHop::alwaysPost);
    growingTimelineTimer_ = Timer::repeating(*environment_.main, 1s, step);
}

void TimelineView::growingStep() {
    const auto project = timeline();
    if (!project) return;
    const auto clips = project->clips();
    if (clips.empty()) return;
    // A step already posted can still run after the recording has ended. The last cell is then
    // laid out as finished, not as growing.
    const bool recording = state() == TimelineManager::State::recording;
    // The list may have changed since the last reload (the recording opened its clip).
    if (strip_->clips().size() != clips.size() || strip_->clips().back() != clips.back())
        strip_->reload(
            clips, recording && !clips.back()->endTime ? std::optional<std::size_t>(clips.size() - 1) : std::nullopt);
    else
        strip_->reloadCell(clips.size() - 1, recording && !clips.back()->endTime);
    // While recording the view always follows the end. Otherwise it scrolls only if it was there
    // already, so a user looking at earlier clips is not pulled away.
    if (isScrollAtEnd_ || recording) scrollToEnd();
    // Comes after the reload because the live edge moves as the last cell grows.
    setPlayheadConstant(strip_->geometry().liveEdgeConstant(PlayheadView::playheadWidth));
}

// Redoes only the cell under the playhead and marks it as no longer growing.
void TimelineView::reloadClipSizes() {
    const auto index = clipItem(playheadCentre());
    if (!index) return;
    strip_->reloadCell(*index, false);
}

}  // namespace sorven::timelineui
