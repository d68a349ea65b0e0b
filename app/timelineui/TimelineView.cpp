// The band's set-up, its subscriptions, the project switch and clip-list
// change, and the steps the record button, the clip operations and the
// playback controls share.
#include "app/timelineui/TimelineView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/model/uikit/Palette.h"
#include "app/timelineui/ClipStrip.h"
#include "app/timelineui/PlayheadView.h"
#include "app/timelineui/TimelineIcons.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/CustomView.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/TrackableView.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/core/Color.h"
#include "kit/timeline/filmstrip/FilmstripManager.h"

namespace sorven::timelineui {

namespace {

constexpr double fadeSeconds = 0.3;
constexpr int controlsHeight = 40;
// Also the fixed height of the record timer band that holds the record button.
constexpr int buttonSize = 24;

// The hint serves as both tooltip and accessible name, since the button shows no text. An unknown
// image name gives an empty icon, not a failure.
CustomButton* makeButton(QWidget* parent, const char* name, const char* image, const char* hint) {
    auto* button = make<CustomButton>(parent);
    button->setObjectName(name);
    button->setAccessibleName(hint);
    button->setFixedSize(buttonSize, buttonSize);
    button->setIcon(timelineIcon(image));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(hint);
    return button;
}

QLabel* makeDurationLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(QStringLiteral("00:00"), parent);
    label->setObjectName(name);
    // Digits of one width, so the text does not jitter as it counts.
    QFont font = label->font();
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    font.setPointSizeF(style::timeline.timePointSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(toQColor(Palette::foreground1()).name()));
    return label;
}

}  // namespace

// The history's hooks read the member environment_, because the parameter has been moved from by
// then. They ask the manager for the current timeline at each call, so they follow a project
// switch. alive_ is a token that only the band owns; callbacks hold it weakly to learn whether the
// band still exists.
TimelineView::TimelineView(Environment environment, QWidget* parent)
    : QWidget(parent),
      environment_(std::move(environment)),
      history_(*environment_.undoManager,
               ClipEditHistory::Hooks{[manager = environment_.manager] { return manager->currentTimeline(); },
                                      [manager = environment_.manager] { manager->saveCurrentTimeline(); },
                                      [this](const UuidBytes& id) { reloadFilmstrip(id); }},
               environment_.main),
      alive_(std::make_shared<TimelineView*>(this)) {
    setObjectName("viewTimelineBand");
}

TimelineView::~TimelineView() {
    // An export still running ends with the band (the application ending):
    // waited for here, so that its unfinished movie and work files are gone
    // before the process is.
    if (clipExporter_) clipExporter_->cancel();
    if (timelineExporter_) timelineExporter_->cancel();
    // Records on the undo manager hold the history, which goes with the band.
    history_.clear();
    // From here on no weak reference from weakSelf() or subscribe() can be locked, so a step
    // already posted to the main executor finds no band to act on. The subscriptions are cancelled
    // after that.
    alive_.reset();
    cancellables_.cancelAll();
    cancellableClips_.cancelAll();
}

// The content has to come first, because the subscriptions' callbacks use the widgets without
// checking them. Call it once for each band: a second call would build a second set of widgets and
// connections.
void TimelineView::setupView() {
    buildContent();
    subscribe();
}

// Builds the scroll area with the strip above a fixed-height row of controls, sets the starting
// look, then connects the signals. The strip's area has the stretch factor, so spare height goes
// to it and not to the controls.
void TimelineView::buildContent() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::flush));
    layout->setSpacing(style::noSpacing);

    viewTimelineBack_ = new QWidget(this);
    viewTimelineBack_->setObjectName("viewTimelineBack");
    auto* backLayout = new QVBoxLayout(viewTimelineBack_);
    backLayout->setContentsMargins(style::toQMargins(style::timeline.backMargins));
    scrollView_ = new QScrollArea(viewTimelineBack_);
    scrollView_->setObjectName("scrollViewTimeline");
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroller works (wheel, trackpad) but is never seen.
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip keeps its own width instead of being fitted to the viewport, which is what lets it
    // grow wider than the band and scroll.
    scrollView_->setWidgetResizable(false);
    scrollView_->setFixedHeight(ClipStrip::stripHeight);
    scrollView_->viewport()->setAutoFillBackground(false);
    strip_ = new ClipStrip(*environment_.main);
    // The scroll area takes ownership of the strip, which was made without a parent.
    scrollView_->setWidget(strip_);
    backLayout->addWidget(scrollView_);
    layout->addWidget(viewTimelineBack_, 1);

    // Both markers are children of the strip, not of the viewport, so they scroll along with the
    // cells and are placed in the strip's coordinates.
    viewPlayhead_ = new PlayheadView(strip_);
    viewPlayhead_->setFixedHeight(ClipStrip::stripHeight);
    viewSkimming_ = new SkimmingView(strip_);
    viewSkimming_->setFixedHeight(ClipStrip::stripHeight - SkimmingView::topInset);
    viewSkimming_->hide();
    setPlayheadConstant(0);
    setSkimmingConstant(0);
    // The skimming marker was made later and would otherwise be stacked over the playhead.
    viewPlayhead_->raise();

    auto* controls = new QWidget(this);
    controls->setObjectName("viewTimelineControls");
    controls->setFixedHeight(controlsHeight);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(style::toQMargins(style::timeline.controlsMargins));
    row->setSpacing(style::timeline.controlsSpacing);

    viewPlaybackControls_ = new QWidget(controls);
    viewPlaybackControls_->setObjectName("viewPlaybackControls");
    auto* buttons = new QHBoxLayout(viewPlaybackControls_);
    buttons->setContentsMargins(style::toQMargins(style::flush));
    buttons->setSpacing(style::timeline.playbackSpacing);
    buttonPlaybackPrevious_ =
        makeButton(viewPlaybackControls_, "buttonPlaybackPrevious", "Icon-Playback-Previous", "Previous clip");
    buttonPlaybackPlay_ = makeButton(viewPlaybackControls_, "buttonPlaybackPlay", "Icon-Playback-Play", "Play");
    buttonPlaybackPause_ = makeButton(viewPlaybackControls_, "buttonPlaybackPause", "Icon-Playback-Pause", "Pause");
    buttonPlaybackNext_ = makeButton(viewPlaybackControls_, "buttonPlaybackNext", "Icon-Playback-Next", "Next clip");
    buttonPlaybackLoop_ = makeButton(viewPlaybackControls_, "buttonPlaybackLoop", "Icon-Playback-Loop", "Loop");
    for (auto* button :
         {buttonPlaybackPrevious_, buttonPlaybackPlay_, buttonPlaybackPause_, buttonPlaybackNext_, buttonPlaybackLoop_})
        buttons->addWidget(button);
    // Play and Pause take turns in the row: the player's isPlaying subscription shows one and
    // hides the other, and this is the state before its first value.
    buttonPlaybackPause_->hide();
    row->addWidget(viewPlaybackControls_);

    viewPlaybackDuration_ = new QWidget(controls);
    viewPlaybackDuration_->setObjectName("viewPlaybackDuration");
    auto* durations = new QHBoxLayout(viewPlaybackDuration_);
    durations->setContentsMargins(style::toQMargins(style::flush));
    durations->setSpacing(style::timeline.durationSpacing);
    labelPartialPlaybackDuration_ = makeDurationLabel(viewPlaybackDuration_, "labelPartialPlaybackDuration");
    auto* slash = new QLabel(QStringLiteral("/"), viewPlaybackDuration_);
    slash->setStyleSheet(QStringLiteral("color: %1;").arg(toQColor(Palette::foreground2()).name()));
    labelTotalPlaybackDuration_ = makeDurationLabel(viewPlaybackDuration_, "labelTotalPlaybackDuration");
    durations->addWidget(labelPartialPlaybackDuration_);
    durations->addWidget(slash);
    durations->addWidget(labelTotalPlaybackDuration_);
    row->addWidget(viewPlaybackDuration_);
    row->addStretch(1);

    // The audio controls' place; whoever builds them lays them in it.
    viewAudio_ = new QWidget(controls);
    viewAudio_->setObjectName("viewAudio");
    auto* audioLayout = new QHBoxLayout(viewAudio_);
    audioLayout->setContentsMargins(style::toQMargins(style::flush));
    row->addWidget(viewAudio_);

    viewRecordTimer_ = make<CustomView>(controls);
    viewRecordTimer_->setObjectName("viewRecordTimer");
    viewRecordTimer_->setCornerRadius(style::timeline.recordTimerCornerRadius);
    viewRecordTimer_->setFixedHeight(buttonSize);
    auto* band = new QHBoxLayout(viewRecordTimer_);
    band->setContentsMargins(style::toQMargins(style::timeline.recordTimerMargins));
    band->setSpacing(style::timeline.recordTimerSpacing);
    buttonRecord_ = makeButton(viewRecordTimer_, "buttonRecord", "Icon-Timeline-Record-Start", "Record");
    labelRecordTimer_ = makeDurationLabel(viewRecordTimer_, "labelRecordTimer");
    labelRecordTimer_->setAccessibleName("Record time");
    band->addWidget(buttonRecord_);
    band->addWidget(labelRecordTimer_);
    band->addStretch(1);
    row->addWidget(viewRecordTimer_);
    layout->addWidget(controls);

    // Set-up values.
    setRecordTimerWidth(RecordBand::idleWidth);
    // The label is both transparent and hidden: hidden, it takes no room in the row while the band
    // is at its idle width.
    setViewAlpha(labelRecordTimer_, 0);
    labelRecordTimer_->hide();
    // The same opacity that dim() fades to, so the controls start in the look of an empty project
    // until projectChanged() fades them in.
    setViewAlpha(viewPlaybackControls_, 0.3);
    setViewAlpha(viewPlaybackDuration_, 0.3);
    // Hidden as well as dimmed; fadeIn() and dim() both ask for the view to be unhidden first, so
    // either one brings it back.
    viewPlaybackDuration_->hide();

    // The control handlers below pass their work to the main executor through weakSelf() instead
    // of doing it inside the Qt signal. The step then runs after the click has been dealt with,
    // and is dropped if the band has gone by that time.
    connect(buttonRecord_, &QAbstractButton::clicked, this, [this] {
        runOnMain(
            environment_.main, weakSelf(), [](auto& v) { v.buttonRecordClicked(); }, MainHop::alwaysPost);
    });
    connect(buttonPlaybackPlay_, &QAbstractButton::clicked, this, [this] {
        runOnMain(
            environment_.main, weakSelf(), [](auto& v) { v.environment_.manager->player().play(); },
            MainHop::alwaysPost);
    });
    connect(buttonPlaybackPause_, &QAbstractButton::clicked, this, [this] {
        runOnMain(
            environment_.main, weakSelf(), [](auto& v) { v.environment_.manager->player().pause(); },
            MainHop::alwaysPost);
    });
    connect(buttonPlaybackPrevious_, &QAbstractButton::clicked, this, [this] {
        runOnMain(
            environment_.main, weakSelf(), [](auto& v) { v.buttonPlaybackPreviousClicked(); }, MainHop::alwaysPost);
    });
    connect(buttonPlaybackNext_, &QAbstractButton::clicked, this, [this] {
        runOnMain(
            environment_.main, weakSelf(), [](auto& v) { v.buttonPlaybackNextClicked(); }, MainHop::alwaysPost);
    });
    connect(buttonPlaybackLoop_, &QAbstractButton::clicked, this, [this] {
        runOnMain(
            environment_.main, weakSelf(), [](auto& v) { v.buttonPlaybackLoopClicked(); }, MainHop::alwaysPost);
    });
    // Both signals are needed: when the strip widens or the band is resized, the range can change
    // while the value stays put, and the view may stop or start being at the end.
    connect(scrollView_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrollEndCheck(); });
    connect(scrollView_->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scrollEndCheck(); });
    // The index is dropped, because clickClip() works from the x position alone.
    connect(strip_, &ClipStrip::cellClicked, this, [this](std::size_t, double x) {
        runOnMain(
            environment_.main, weakSelf(), [x](auto& v) { v.clickClip(x); }, MainHop::alwaysPost);
    });
    connect(strip_, &ClipStrip::cellContextMenuRequested, this,
            [this](std::size_t index, QPointF point, double width, QPoint global) {
                // A null menu means there is nothing to offer at this place. popup() returns at
                // once, so the signal handler does not wait for the user's choice.
                if (QMenu* menu = makeClipMenu(index, point, width)) menu->popup(global);
            });
    connect(strip_, &ClipStrip::pointerMoved, this, [this](double x, double y) {
        runOnMain(
            environment_.main, weakSelf(), [x, y](auto& v) { v.skimTo(x, y); }, MainHop::alwaysPost);
    });
    connect(strip_, &ClipStrip::pointerExited, this, [this] {
        runOnMain(
            environment_.main, weakSelf(), [](auto& v) { v.skimExited(); }, MainHop::alwaysPost);
    });
    auto* handle = viewPlayhead_->viewTrackable();
    // Scrubbing is on from press to release of the head, with the drags below moving the playhead
    // in between.
    connect(handle, &TrackableView::mouseDownView, this, [this](TrackableView*, QMouseEvent*) {
        runOnMain(
            environment_.main, weakSelf(), [](auto& v) { v.environment_.manager->setScrubbing(true); },
            MainHop::alwaysPost);
    });
    connect(handle, &TrackableView::mouseUpView, this, [this](TrackableView*, QMouseEvent*) {
        runOnMain(
            environment_.main, weakSelf(), [](auto& v) { v.environment_.manager->setScrubbing(false); },
            MainHop::alwaysPost);
    });
    connect(handle, &TrackableView::mouseDraggedView, this, [this, handle](TrackableView*, QMouseEvent* event) {
        const auto down = handle->mouseDownPoint();
        if (!down) return;
        // Taken from the global position because the handle moves along with the playhead, so a
        // position within the handle would shift under the pointer. Both numbers are copied into
        // the step, as the event is gone by the time it runs.
        const double x = strip_->mapFromGlobal(event->globalPosition()).x();
        runOnMain(
            environment_.main, weakSelf(), [x, dx = down->x()](auto& v) { v.movePlayhead(x, dx); },
            MainHop::alwaysPost);
    });
}

// The result shares alive_'s count but points at the band, so it expires when the destructor
// resets alive_. Locking it keeps only the token alive and never the band, whose lifetime stays
// with its Qt parent; the steps therefore have to run on the GUI thread, where the band cannot be
// destroyed beside them.
std::weak_ptr<TimelineView> TimelineView::weakSelf() { return std::shared_ptr<TimelineView>(alive_, this); }

// Follows the player and the current project for the band's whole life, with values delivered on
// the main executor. These subscriptions go into cancellables_, while those to a single project's
// clips go into cancellableClips_ and are replaced at each switch.
void TimelineView::subscribe() {
    Executor& main = *environment_.main;
    std::weak_ptr<TimelineView*> weak = alive_;
    auto& player = environment_.manager->player();
    cancellables_.insert(player.playbackProgressPublisher().receiveOn(main).sink(
        [weak](const std::optional<std::pair<ClipPtr, double>>& progress) {
            auto self = weak.lock();
            // Without a position the readout and the playhead stay where they were.
            if (!self || !progress) return;
            (*self)->updateDurationLabels(progress);
            (*self)->placePlayheadForPlayback(progress->first, progress->second);
        }));
    cancellables_.insert(player.isPlayingPublisher().receiveOn(main).sink([weak](bool playing) {
        auto self = weak.lock();
        if (!self) return;
        (*self)->buttonPlaybackPlay_->setVisible(!playing);
        (*self)->buttonPlaybackPause_->setVisible(playing);
    }));
    cancellables_.insert(player.loopModePublisher().receiveOn(main).sink([weak](TimelinePlayer::LoopMode mode) {
        if (auto self = weak.lock()) (*self)->showLoopMode(mode);
    }));
    cancellables_.insert(environment_.manager->currentTimelinePublisher().receiveOn(main).sink(
        [weak](const std::shared_ptr<Timeline>& timeline) {
            if (auto self = weak.lock()) (*self)->projectChanged(timeline);
        }));
    followRecordingState();
}

// --- Project and clip list ---------------------------------------------------

void TimelineView::projectChanged(const std::shared_ptr<Timeline>& timeline) {
    // Stops the old project's clip subscription and the growing timer first, so that neither can
    // act on the strip once it shows the new project.
    cancellableClips_.cancelAll();
    growingTimelineTimer_.cancel();
    // Records of the previous project can no longer apply.
    history_.clear();
    // Comes before liveEdgeStep(), which reads the live edge from the strip's geometry and would
    // otherwise place the playhead by the old project's clips.
    reloadTimeline();
    // Has to precede liveEdgeStep(), which switches Next off again; in the other order Next would
    // be left enabled at the live edge.
    setPlaybackButtonsEnabled(true);
    fadeIn(viewPlaybackControls_);
    fadeIn(viewPlaybackDuration_);
    liveEdgeStep();
    showTotalDuration();
    // With no project the strip is already empty and the durations read zero, and there are no
    // clips to follow.
    if (!timeline) return;
    std::weak_ptr<TimelineView*> weak = alive_;
    cancellableClips_.insert(
        timeline->clipsPublisher().receiveOn(*environment_.main).sink([weak](const std::vector<ClipPtr>&) {
            if (auto self = weak.lock()) (*self)->clipsChanged();
        }));
}

void TimelineView::clipsChanged() {
    reloadTimeline();
    // During a recording only the cells and the playhead are brought up to date; the durations and
    // the empty look are left alone.
    if (state() == TimelineManager::State::recording) return;
    showTotalDuration();
    // While replaying, the readout keeps to the playhead (a split leaves it
    // at the second part's start), not to the end.
    if (state() == TimelineManager::State::replaying) showDurationAtPlayhead();
    // Comes last so that it overrides what was shown above: an empty project goes back to the live
    // state with its buttons off, even if it was replaying.
    if (projectIsEmpty()) emptyLook();
}

// Turns the playhead's centre into a clip and a fraction along that clip, and shows the time up to
// there. With no clip under the playhead or no project, the label keeps its text.
void TimelineView::showDurationAtPlayhead() {
    const auto index = clipItem(playheadCentre());
    const auto project = timeline();
    if (!index || !project) return;
    const auto clips = project->clips();
    // The index comes from the strip's layout and the clips from the project, so the index is
    // checked against the list it is about to be used on.
    if (*index >= clips.size()) return;
    updateDurationLabels(std::make_pair(clips[*index], strip_->geometry().fraction(*index, playheadCentre())));
}

void TimelineView::reloadTimeline() {
    const auto project = timeline();
    // No project gives an empty list, which clears the strip.
    auto clips = project ? project->clips() : std::vector<ClipPtr>{};
    std::optional<std::size_t> growing;
    // Only the last clip can be growing, and only while it has no end time: with three clips, a
    // recording in progress gives index 2. Between a recording's start and its clip's arrival, the
    // last clip is a finished one and nothing grows.
    if (state() == TimelineManager::State::recording && !clips.empty() && !clips.back()->endTime)
        growing = clips.size() - 1;
    // The geometry used below is the one this reload produces, so the playhead must be placed
    // after it.
    strip_->reload(std::move(clips), growing);
    // While recording, the playhead is carried along with the live edge. Otherwise it moves only
    // if it is now too far right: with a highest constant of 420, a playhead at 500 comes back to
    // 420 and one at 300 stays.
    if (state() == TimelineManager::State::recording)
        setPlayheadConstant(strip_->geometry().liveEdgeConstant(PlayheadView::playheadWidth));
    // A playhead past the new end comes back to it.
    else if (playheadConstant_ > strip_->geometry().highestConstant(PlayheadView::playheadWidth))
        setPlayheadConstant(strip_->geometry().highestConstant(PlayheadView::playheadWidth));
}

// --- Shared steps ------------------------------------------------------------

void TimelineView::setState(TimelineManager::State state) {
    // Skips the call when nothing changes, so the shared steps can be repeated without setting the
    // manager's state anew.
    if (environment_.manager->state() != state) environment_.manager->setState(state);
}

// A missing project counts as empty too, which lets callers use timeline() without a null check
// once this has returned false.
bool TimelineView::projectIsEmpty() const {
    const auto project = timeline();
    return !project || project->isAmbient();
}

void TimelineView::save() { environment_.manager->saveCurrentTimeline(); }

// The events, dialogs and filmstrip of the environment may be null, and the step that needs them
// is then skipped. The manager, the main executor and the undo manager are used unchecked and must
// be there.
void TimelineView::track(const std::string& event, AnalyticsProperties properties) {
    if (environment_.events) environment_.events->track(event, std::move(properties));
}

void TimelineView::showDialog(const std::string& title, const std::string& message) {
    if (!environment_.dialogs) return;
    DialogOptions options;
    options.title = title;
    options.message = message;
    options.buttons = {DialogButton::ok()};
    environment_.dialogs->show(std::move(options));
}

// Also the history's hook, called with the id of a clip whose filmstrip has to be made again.
void TimelineView::reloadFilmstrip(const UuidBytes& clipID) {
    if (environment_.filmstrip) environment_.filmstrip->reloadFilmstripForClip(clipID);
}

void TimelineView::fadeIn(QWidget* view) { animateAlpha(view, 1.0, fadeSeconds, {.unhideFirst = true}); }

void TimelineView::dim(QWidget* view) { animateAlpha(view, 0.3, fadeSeconds, {.unhideFirst = true}); }

// Sets all five alike, including whichever of Play and Pause is hidden, so a caller that wants
// Next off must do that afterwards.
void TimelineView::setPlaybackButtonsEnabled(bool enabled) {
    for (auto* button :
         {buttonPlaybackPrevious_, buttonPlaybackPlay_, buttonPlaybackPause_, buttonPlaybackNext_, buttonPlaybackLoop_})
        button->setEnabled(enabled);
}

// Puts the band at the live edge: Next is off because no clip follows, the view scrolls to the end
// and the playhead goes to the edge of the current layout. The strip must already be reloaded.
void TimelineView::liveEdgeStep() {
    setState(TimelineManager::State::live);
    viewPlayhead_->showLiveLook();
    buttonPlaybackNext_->setEnabled(false);
    scrollToEnd();
    setPlayheadConstant(strip_->geometry().liveEdgeConstant(PlayheadView::playheadWidth));
}

// The counterpart of liveEdgeStep() for a recording. It leaves the manager's state and the Next
// button to its caller.
void TimelineView::recordingEdgeStep() {
    viewPlayhead_->showRecordingLook();
    scrollToEnd();
    setPlayheadConstant(strip_->geometry().liveEdgeConstant(PlayheadView::playheadWidth));
}

// The state is live, yet the head is plain instead of reading "LIVE", so this has to run after
// liveEdgeStep() when both apply.
void TimelineView::emptyLook() {
    setState(TimelineManager::State::live);
    viewPlayhead_->showPlainLook();
    setPlaybackButtonsEnabled(false);
    dim(viewPlaybackControls_);
    dim(viewPlaybackDuration_);
}

double TimelineView::totalDuration() const {
    if (projectIsEmpty()) return 0;
    return timeline()->totalDuration();
}

// Both labels get the total, as for a playhead at the end. updateDurationLabels() later changes
// only the partial one.
void TimelineView::showTotalDuration() {
    const auto text = QString::fromStdString(durationText(totalDuration()));
    labelPartialPlaybackDuration_->setText(text);
    labelTotalPlaybackDuration_->setText(text);
}

void TimelineView::updateDurationLabels(const std::optional<std::pair<ClipPtr, double>>& position) {
    const auto project = timeline();
    // Falls back to the total when the position, the project or the clip is missing, so the
    // readout then matches the end of the project.
    const double seconds = position && project && position->first
                               ? project->partialDuration(*position->first, position->second)
                               : totalDuration();
    labelPartialPlaybackDuration_->setText(QString::fromStdString(durationText(seconds)));
}

void TimelineView::scrollToEnd() {
    auto* bar = scrollView_->horizontalScrollBar();
    // For a strip 1000 wide in a viewport of 400 the maximum is 600; if the strip fits, it is 0
    // and nothing moves. A changed value also triggers scrollEndCheck() through the bar's signal.
    bar->setValue(bar->maximum());
}

// Keeps isScrollAtEnd_ in step with the scroll position, the strip's content width and the
// viewport's width, any of which can change the answer.
void TimelineView::scrollEndCheck() {
    const double x = scrollView_->horizontalScrollBar()->value();
    isScrollAtEnd_ = timelineui::isScrollAtEnd(strip_->geometry().contentWidth(), x, scrollView_->viewport()->width());
}

}  // namespace sorven::timelineui
