#include "kit/timeline/ClipPlayer.h"

#include <algorithm>
#include <cmath>

#include "kit/media/assets/AssetPlayer.h"
#include "kit/media/assets/DummyAssetPlayer.h"
#include "kit/timeline/Timeline.h"

namespace sorven {

ClipPlayer::AssetPlayerFactory ClipPlayer::defaultAssetPlayers(Executor& executor) {
    return [&executor](const std::optional<std::filesystem::path>& file) -> std::unique_ptr<AssetPlayerProtocol> {
        if (file) return std::make_unique<AssetPlayer>(*file);
        return std::make_unique<DummyAssetPlayer>(executor);
    };
}

ClipPlayer::ClipPlayer(const Clip& clip, const Timeline& timeline, ClipLookup lookup, AssetPlayerFactory makePlayer,
                       Executor& executor)
    : clipID_(clip.id()), lookup_(std::move(lookup)) {
    // Scene ids whose player plays a real file, for the choice of the sound.
    std::map<UuidBytes, bool> playsFile;
    for (const auto& container : clip.recordedClipContainers()) {
        const UuidBytes scene = container->sceneID;
        // A project without a folder has no recordings to play; its clips
        // still keep time.
        std::optional<std::filesystem::path> file;
        if (timeline.filePathURL()) file = timeline.mediaFileURL(*container);
        auto player = makePlayer(file);
        if (!player) continue;
        player->setMuted(true);
        playsFile[scene] = file.has_value();

        cancellables_.insert(player->scrubbingSampleBufferPublisher()
                                 .filter([](const std::optional<SampleBuffer>& frame) { return frame.has_value(); })
                                 .throttle(frameInterval, executor)
                                 .sink([this, scene](const std::optional<SampleBuffer>& frame) {
                                     scrubbedOutputs_.set(SceneSample{scene, frame});
                                 }));
        // The first value is the one current at subscription, not a skim.
        cancellables_.insert(player->skimmingSampleBufferPublisher()
                                 .dropFirst()
                                 .throttle(frameInterval, executor)
                                 .sink([this, scene](const std::optional<SampleBuffer>& frame) {
                                     skimmedOutputs_.set(SceneSample{scene, frame});
                                 }));
        cancellables_.insert(player->didEndPublisher().sink([this, scene](const std::optional<EndEvent>& event) {
            if (event) didEnd_.set(scene);
        }));
        // A second container of the same scene replaces the first's player
        // (its subscriptions end with it).
        players_[scene] = std::move(player);
    }

    // One recording's sound: the first container, in order, whose player
    // plays a file.
    for (const auto& container : clip.recordedClipContainers()) {
        auto found = players_.find(container->sceneID);
        if (found == players_.end() || !playsFile[container->sceneID]) continue;
        found->second->setMuted(false);
        break;
    }

    // The first recording is the clock of the clip's progress, whichever
    // container is shown.
    for (const auto& container : clip.recordedClipContainers()) {
        auto found = players_.find(container->sceneID);
        if (found == players_.end()) continue;
        cancellables_.insert(found->second->itemTimePublisher().sink([this](const std::optional<double>& time) {
            if (time) updateProgress(*time);
        }));
        break;
    }
}

ClipPlayer::~ClipPlayer() {
    // The subscriptions go before the players they watch.
    cancellables_.cancelAll();
}

AssetPlayerProtocol* ClipPlayer::player(const UuidBytes& sceneID) const {
    auto found = players_.find(sceneID);
    return found == players_.end() ? nullptr : found->second.get();
}

void ClipPlayer::updateProgress(double itemTime) {
    auto clip = lookup_(clipID_);
    if (!clip) return;
    double progress = (itemTime - clip->startTime.seconds()) / clip->duration();
    if (std::isnan(progress)) progress = 0;
    playbackProgress_.set(std::clamp(progress, 0.0, 1.0));
}

MediaTime ClipPlayer::position(const Clip& clip, double progress) {
    double offset = clip.duration() * progress;
    if (!std::isfinite(offset)) offset = 0;
    return clip.startTime + MediaTime::fromSeconds(offset, positionTimescale);
}

void ClipPlayer::play() {
    auto clip = lookup_(clipID_);
    if (!clip || !clip->endTime) return;
    const MediaTime until = clip->startTime + (*clip->endTime - clip->startTime);
    for (auto& [scene, player] : players_) player->play(until);
}

void ClipPlayer::pause() {
    for (auto& [scene, player] : players_) player->pause();
}

void ClipPlayer::scrub(double progress) {
    auto clip = lookup_(clipID_);
    if (!clip) return;
    const MediaTime time = position(*clip, progress);
    for (auto& [scene, player] : players_) player->scrub(time);
}

void ClipPlayer::scrubAgain() {
    for (auto& [scene, player] : players_) player->scrub(std::nullopt);
}

void ClipPlayer::skim(double progress) {
    auto clip = lookup_(clipID_);
    if (!clip) return;
    const MediaTime time = position(*clip, progress);
    for (auto& [scene, player] : players_) player->skim(time);
}

}  // namespace sorven
