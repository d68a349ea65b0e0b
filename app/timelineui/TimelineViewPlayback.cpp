// Playback controls, the playhead and the skimming marker: clicking a clip,
// dragging the playhead, previous and next, the loop button, and the
// mapping from strip positions to a clip and a fraction of it.
#include "app/timelineui/ClipStrip.h"
#include "app/timelineui/PlayheadView.h"
#include "app/timelineui/TimelineIcons.h"
#include "app/timelineui/TimelineView.h"
#include "app/uikit/CustomButton.h"

namespace sorven::timelineui {

namespace {
// Both markers are stored by their left edge, while clips are looked up by a centre, so these
// halves convert between the two.
constexpr double playheadHalf = PlayheadView::playheadWidth / 2.0;
constexpr double skimmingHalf = SkimmingView::markerWidth / 2.0;
}  // namespace

// Empty when the strip has no cell at x, so callers must test the result before using it.
std::optional<std::size_t> TimelineView::clipItem(double x) const { return strip_->geometry().cellAt(x); }

// The unrounded value is kept and only the widget snaps to whole pixels. With 10.4 the widget
// stands at 10, yet later sums still start from 10.4, so rounding does not build up.
void TimelineView::setPlayheadConstant(double constant) {
    playheadConstant_ = constant;
    viewPlayhead_->move(static_cast<int>(std::lround(constant)), 0);
}

void TimelineView::setSkimmingConstant(double constant) {
    skimmingConstant_ = constant;
    viewSkimming_->move(static_cast<int>(std::lround(constant)), SkimmingView::topInset);
}

double TimelineView::playheadCentre() const { return playheadConstant_ + playheadHalf; }

// An index past the last cell is ignored and the playhead stays where it was.
void TimelineView::placePlayheadAtCellStart(std::size_t index) {
    if (index >= strip_->geometry().count()) return;
    setPlayheadConstant(strip_->geometry().cellStartConstant(index, PlayheadView::playheadWidth));
}

// Finds the cell by clip id, not by pointer, so another object for the same clip still matches. If
// the strip does not hold the clip, the playhead does not move. The clip must not be null.
void TimelineView::placePlayheadForPlayback(const ClipPtr& clip, double fraction) {
    const auto& clips = strip_->clips();
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i]->id() == clip->id()) {
            setPlayheadConstant(strip_->geometry().playPositionConstant(i, fraction, PlayheadView::playheadWidth));
            return;
        }
}

void TimelineView::scrubAtPlayhead() { scrub(playheadCentre()); }

// The index comes from the strip's cells and the clip from the project's list, and the two can
// differ in length. An index past the project's end falls back to the last clip, while the
// fraction is still measured in the cell under x.
void TimelineView::scrub(double x) {
    const auto index = clipItem(x);
    const auto project = timeline();
    if (!index || !project) return;
    const auto clips = project->clips();
    if (clips.empty()) return;
    const ClipPtr clip = *index < clips.size() ? clips[*index] : clips.back();
    const double fraction = strip_->geometry().fraction(*index, x);
    scrubProgress_ = std::make_pair(clip, fraction);
    scrubProgressChanged(clip, fraction);
}

// Unlike scrub, an index past the project's clips is dropped here instead of falling back to the
// last clip.
void TimelineView::skim(double x) {
    const auto index = clipItem(x);
    const auto project = timeline();
    if (!index || !project) return;
    const auto clips = project->clips();
    if (*index >= clips.size()) return;
    const double fraction = strip_->geometry().fraction(*index, x);
    // Repeats of the same clip and fraction never reach the player.
    if (skimProgress_ && skimProgress_->first == clips[*index] && skimProgress_->second == fraction) return;
    skimProgress_ = std::make_pair(clips[*index], fraction);
    skimProgressChanged(clips[*index], fraction);
}

void TimelineView::scrubProgressChanged(const ClipPtr& clip, double fraction) {
    updateDurationLabels(std::make_pair(clip, fraction));
    auto& player = environment_.manager->player();
    // Read before pausing, because the answer decides whether to restart after the scrub. A player
    // that was paused stays paused at the new position.
    const bool wasPlaying = player.isPlaying();
    if (wasPlaying) player.pause();
    player.scrub(*clip, fraction);
    if (wasPlaying) player.play();
}

// Skimming neither pauses the player nor touches the duration labels, unlike scrubbing.
void TimelineView::skimProgressChanged(const ClipPtr& clip, double fraction) {
    environment_.manager->player().skim(*clip, fraction);
}

void TimelineView::showLoopMode(TimelinePlayer::LoopMode mode) {
    switch (mode) {
        case TimelinePlayer::LoopMode::none: loopImageName_ = "Icon-Playback-Loop"; break;
        case TimelinePlayer::LoopMode::timeline: loopImageName_ = "Icon-Playback-Loop-All"; break;
        case TimelinePlayer::LoopMode::clip: loopImageName_ = "Icon-Playback-Loop-One"; break;
    }
    buttonPlaybackLoop_->setIcon(timelineIcon(loopImageName_.c_str()));
}

// Only moves the player on to its next mode. The icon is the work of showLoopMode, which is not
// called from here.
void TimelineView::buttonPlaybackLoopClicked() {
    auto& player = environment_.manager->player();
    player.setLoopMode(TimelinePlayer::incremented(player.loopMode()));
}

// Lines up the centres of the two markers, not their left edges. With a skimming marker 2 wide at
// 100 and a playhead 12 wide, the shared centre is 101 and the playhead goes to 95. The move must
// come before the scrub, which reads the playhead's centre.
void TimelineView::movePlayheadToSkimmingView() {
    setPlayheadConstant(skimmingConstant_ + skimmingHalf - playheadHalf);
    environment_.manager->setSkimming(false);
    scrubAtPlayhead();
}

// The playhead goes to the skimming marker, not to the start of the clip at index, so the marker
// must already stand at the wanted place. clickClip sees to that before calling.
void TimelineView::didSelectClip(std::size_t index) {
    if (projectIsEmpty() || state() == TimelineManager::State::recording) return;
    if (index >= strip_->geometry().count()) return;
    if (state() != TimelineManager::State::replaying) {
        setState(TimelineManager::State::replaying);
        viewPlayhead_->showPlainLook();
    }
    buttonPlaybackNext_->setEnabled(true);
    buttonPlaybackPrevious_->setEnabled(index != 0);
    movePlayheadToSkimmingView();
}

void TimelineView::clickClip(double x) {
    const auto index = clipItem(x);
    if (!index) return;
    // The marker stands where the click was, also when no pointer move came first.
    setSkimmingConstant(strip_->geometry().skimmingConstant(x, SkimmingView::markerWidth));
    didSelectClip(*index);
}

// The wanted left edge is x less dx, held between the strip's lowest and highest playhead
// positions. With limits 0 and 500, x 530 and dx 10 give 520, which becomes 500 and so counts as
// the live edge.
void TimelineView::movePlayhead(double x, double dx) {
    if (state() == TimelineManager::State::recording || projectIsEmpty()) return;
    if (environment_.manager->isSkimming()) environment_.manager->setSkimming(false);
    const auto& geometry = strip_->geometry();
    const double lowest = geometry.lowestConstant(PlayheadView::playheadWidth);
    const double highest = geometry.highestConstant(PlayheadView::playheadWidth);
    const double constant = std::min(std::max(x - dx, lowest), highest);
    // Exact comparison works here because the clamp hands back the limit itself whenever it is
    // reached. The same holds for lowest further down.
    if (constant != highest) {
        if (state() != TimelineManager::State::replaying) setState(TimelineManager::State::replaying);
        viewPlayhead_->showPlainLook();
        buttonPlaybackNext_->setEnabled(true);
        setPlayheadConstant(constant);
    } else {
        liveEdgeStep();
    }
    buttonPlaybackPrevious_->setEnabled(constant != lowest);
    // Runs after both branches, so the player follows the playhead wherever the drag has left it.
    scrubAtPlayhead();
}

void TimelineView::skimTo(double x, double y) {
    (void)y;
    if (state() == TimelineManager::State::recording || projectIsEmpty()) return;
    auto& manager = *environment_.manager;
    const double end = strip_->geometry().liveEdge();
    if (x > end) {
        // Tested before skimming is switched off, since it asks whether skimming was on. The
        // player then goes back from the skimmed frame to the playhead, but only when it is paused
        // in replay.
        if (manager.isSkimming() && !manager.player().isPlaying() && state() == TimelineManager::State::replaying)
            scrubAtPlayhead();
        manager.setSkimming(false);
        viewSkimming_->hide();
        return;
    }
    if (!manager.isSkimming()) {
        manager.setSkimming(true);
        viewSkimming_->show();
    }
    setSkimmingConstant(strip_->geometry().skimmingConstant(x, SkimmingView::markerWidth));
    skim(x);
}

void TimelineView::skimExited() {
    auto& manager = *environment_.manager;
    // Leaving without an active skim changes nothing, so the player is not scrubbed needlessly.
    if (!manager.isSkimming()) return;
    viewSkimming_->hide();
    manager.setSkimming(false);
    if (!manager.player().isPlaying() && state() == TimelineManager::State::replaying) scrubAtPlayhead();
}

// From the middle of clip 2 this goes to the start of clip 2, and from that start to the start of
// clip 1. The test for target above 0 also keeps the unsigned index from wrapping round at the
// first clip.
void TimelineView::buttonPlaybackPreviousClicked() {
    const auto index = clipItem(playheadCentre());
    const auto project = timeline();
    if (!index || !project) return;
    auto& player = environment_.manager->player();
    const bool wasPlaying = player.isPlaying();
    if (wasPlaying) player.pause();
    std::size_t target = *index;
    // At a clip's start the previous clip's start; at the first clip's start
    // it stays there.
    if (strip_->geometry().isAtCellStart(target, playheadCentre()) && target > 0) --target;
    if (state() != TimelineManager::State::replaying) setState(TimelineManager::State::replaying);
    viewPlayhead_->showPlainLook();
    buttonPlaybackNext_->setEnabled(true);
    placePlayheadAtCellStart(target);
    if (target == 0) buttonPlaybackPrevious_->setEnabled(false);
    const auto clips = project->clips();
    // The target was found on the strip, so it is checked against the project's own list before
    // use.
    if (target < clips.size()) {
        player.scrub(*clips[target], 0);
        updateDurationLabels(std::make_pair(clips[target], 0.0));
    }
    if (wasPlaying) player.play();
}

void TimelineView::buttonPlaybackNextClicked() {
    buttonPlaybackPrevious_->setEnabled(true);
    const auto index = clipItem(playheadCentre());
    const auto project = timeline();
    if (!index || !project) return;
    const auto clips = project->clips();
    if (*index >= clips.size()) return;
    auto& player = environment_.manager->player();
    const bool wasPlaying = player.isPlaying();
    if (wasPlaying) player.pause();
    // With three clips, index 1 moves on to clip 2, while index 2 has no next clip and goes to the
    // live edge with the total duration in the label. That last path does not call play again
    // after the pause.
    if (*index + 1 < clips.size()) {
        const std::size_t target = *index + 1;
        if (state() != TimelineManager::State::replaying) setState(TimelineManager::State::replaying);
        viewPlayhead_->showPlainLook();
        buttonPlaybackNext_->setEnabled(true);
        placePlayheadAtCellStart(target);
        player.scrub(*clips[target], 0);
        updateDurationLabels(std::make_pair(clips[target], 0.0));
        if (wasPlaying) player.play();
        return;
    }
    liveEdgeStep();
    labelPartialPlaybackDuration_->setText(QString::fromStdString(durationText(totalDuration())));
}

// The scrub reads the playhead's position, so the playhead has to be placed first. With an index
// out of range it scrubs where the playhead already stands.
void TimelineView::replayAtClipStart(std::size_t index) {
    if (state() != TimelineManager::State::replaying) setState(TimelineManager::State::replaying);
    viewPlayhead_->showPlainLook();
    buttonPlaybackNext_->setEnabled(true);
    placePlayheadAtCellStart(index);
    scrubAtPlayhead();
}

}  // namespace sorven::timelineui
