/*
 * Keeps an entry per clip id, whose subscriptions feed that clip player's frames, progress and
 * ends into the streams and values shared by all clips. Play, pause and scrubAgain act on
 * `currentClipID_`, which is set by a scrub or by playback moving on, so they do nothing before
 * the first of these. When a clip player reports an end, handleClipEnd picks the follower by loop
 * mode, starts it at 0 and makes it current. The timeline is held weakly: once it is gone, ends
 * are ignored and no new players are made.
 */
#include "kit/timeline/TimelinePlayer.h"

#include "kit/timeline/Timeline.h"

namespace sorven {

TimelinePlayer::LoopMode TimelinePlayer::incremented(LoopMode mode) {
    switch (mode) {
        case LoopMode::none: return LoopMode::timeline;
        case LoopMode::timeline: return LoopMode::clip;
        case LoopMode::clip: return LoopMode::none;
    }
    return LoopMode::none;
}

TimelinePlayer::TimelinePlayer(Hooks hooks, Executor& executor) : hooks_(std::move(hooks)), executor_(executor) {
    // Filled in once here, so addPlayer can hand the factory on without checking it.
    if (!hooks_.makePlayer) hooks_.makePlayer = ClipPlayer::defaultAssetPlayers(executor_);
}

TimelinePlayer::~TimelinePlayer() = default;

// The pointer belongs to `players_` and is good only until setTimeline clears the map or addPlayer
// replaces the entry.
ClipPlayer* TimelinePlayer::player(const UuidBytes& clipID) const {
    auto found = players_.find(clipID);
    return found == players_.end() ? nullptr : found->second->player.get();
}

void TimelinePlayer::setTimeline(const std::shared_ptr<Timeline>& timeline) {
    // Cleared first, which also ends the old entries' subscriptions, so frames and ends of the
    // previous project no longer arrive here.
    players_.clear();
    timeline_ = timeline;
    if (!timeline) return;
    for (const auto& clip : timeline->clips()) addPlayer(clip, *timeline);
}

void TimelinePlayer::createNewClipPlayers() {
    auto timeline = timeline_.lock();
    if (!timeline) return;
    for (const auto& clip : timeline->clips())
        if (!players_.contains(clip->id())) addPlayer(clip, *timeline);
}

void TimelinePlayer::addPlayer(const ClipPtr& clip, const Timeline& timeline) {
    // The sinks below capture `this`. Their subscriptions live in the entry, after the player, and
    // so are destroyed before it.
    auto entry = std::make_unique<Entry>();
    entry->player = std::make_unique<ClipPlayer>(*clip, timeline, hooks_.lookup, hooks_.makePlayer, executor_);
    auto& player = *entry->player;
    // A fresh player shows nothing yet, which is handed on at once.
    entry->subscriptions.insert(player.scrubbedOutputsPublisher().sink(
        [this](const std::optional<SceneSample>& output) { scrubbedOutputs_.set(output); }));
    entry->subscriptions.insert(player.skimmedOutputsPublisher().sink(
        [this](const std::optional<SceneSample>& output) { skimmedOutputs_.set(output); }));
    scrubbedOutputs_.set(std::nullopt);
    skimmedOutputs_.set(std::nullopt);
    entry->subscriptions.insert(
        player.playbackProgressPublisher().sink([this, clip](const std::optional<double>& progress) {
            // An empty progress is dropped, so the last clip and its value stay published.
            if (progress) playbackProgress_.set(std::make_pair(clip, *progress));
        }));
    const UuidBytes clipID = clip->id();
    entry->subscriptions.insert(player.didEndPublisher().sink([this, clipID](const std::optional<UuidBytes>& scene) {
        if (scene) handleClipEnd(clipID, *scene);
    }));
    // A later clip with the same id replaces the earlier one's player.
    players_[clipID] = std::move(entry);
}

void TimelinePlayer::play() {
    auto current = currentClipID_.get();
    if (!current) return;
    isPlaying_.set(true);
    if (auto* clipPlayer = player(*current)) clipPlayer->play();
}

void TimelinePlayer::pause() {
    auto current = currentClipID_.get();
    if (!current) return;
    isPlaying_.set(false);
    if (auto* clipPlayer = player(*current)) clipPlayer->pause();
}

void TimelinePlayer::scrub(const Clip& clip, double progress) {
    currentClipID_.set(clip.id());
    if (auto* clipPlayer = player(clip.id())) clipPlayer->scrub(progress);
}

void TimelinePlayer::scrubAgain() {
    auto current = currentClipID_.get();
    if (!current) return;
    if (auto* clipPlayer = player(*current)) clipPlayer->scrubAgain();
}

// Leaves `currentClipID_` alone, so skimming over another clip does not redirect play and pause.
void TimelinePlayer::skim(const Clip& clip, double progress) {
    if (auto* clipPlayer = player(clip.id())) clipPlayer->skim(progress);
}

void TimelinePlayer::startFromBeginning(const UuidBytes& clipID) {
    if (auto* clipPlayer = player(clipID)) {
        // A clip played or scrubbed before may stand elsewhere, so it is positioned at 0 before it
        // plays.
        clipPlayer->scrub(0);
        clipPlayer->play();
    }
}

// With three clips, the end of the third stops playback and returns to live in mode none, goes on
// with index 0 in mode timeline, and replays the third in mode clip.
void TimelinePlayer::handleClipEnd(const UuidBytes& clipID, const UuidBytes& sceneID) {
    auto timeline = timeline_.lock();
    if (!timeline) return;
    const auto clips = timeline->clips();
    std::size_t index = 0;
    while (index < clips.size() && clips[index]->id() != clipID) ++index;
    // Players of clips that left the timeline stay in the map, so an end may come from a clip no
    // longer listed; it is ignored.
    if (index == clips.size()) return;
    if (clips[index]->selectedClipContainer()->sceneID != sceneID) return;
    const bool isLast = index + 1 >= clips.size();

    std::optional<std::size_t> next;
    switch (loopMode_.get()) {
        case LoopMode::none:
            if (isLast) {
                // Cleared before the hook runs, so whoever handles the return to live already sees
                // playback stopped. The last clip stays current.
                isPlaying_.set(false);
                if (hooks_.returnToLive) hooks_.returnToLive();
                return;
            }
            next = index + 1;
            break;
        case LoopMode::timeline: next = isLast ? 0 : index + 1; break;
        case LoopMode::clip: startFromBeginning(clipID); return;
    }
    // The list is read anew: the steps above may have changed it.
    const auto now = timeline->clips();
    // If the next index is 2 and the list has meanwhile shrunk to two clips, nothing is started
    // and the current clip stays.
    if (*next >= now.size()) return;
    const UuidBytes nextID = now[*next]->id();
    startFromBeginning(nextID);
    currentClipID_.set(nextID);
}

}  // namespace sorven
