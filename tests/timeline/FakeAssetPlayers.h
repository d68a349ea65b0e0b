// Asset players a test drives by hand: each records what it was told and
// publishes the frames, item times and end events the test sends. The
// factory lists the players alive, oldest first.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/media/assets/AssetPlayerProtocol.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "kit/platform/reactive/Published.h"
#include "kit/timeline/ClipPlayer.h"

namespace sorven::test {

// Stands in for a real player: calls made by the code under test are logged by name with their
// last argument kept, and the test pushes values out through the public subject and published
// fields. Each player enters its own raw pointer in a shared vector when built and erases it when
// destroyed, so the factory's list holds just the living ones. Both the factory function and the
// players refer back to that list, so the FakeAssetPlayers object must stay in place and outlive
// them.
class FakeAssetPlayer final : public AssetPlayerProtocol {
public:
    FakeAssetPlayer(std::optional<std::filesystem::path> file, std::vector<FakeAssetPlayer*>& registry)
        : file(std::move(file)), registry_(registry) {
        registry_.push_back(this);
    }
    // Destroying a player changes the shared list, so a loop over it must not destroy players as
    // it goes.
    ~FakeAssetPlayer() override { std::erase(registry_, this); }

    AnyPublisher<std::optional<SampleBuffer>> scrubbingSampleBufferPublisher() const override {
        return scrubbing.eraseToAnyPublisher();
    }
    AnyPublisher<std::optional<SampleBuffer>> skimmingSampleBufferPublisher() const override {
        return skimming.publisher();
    }
    AnyPublisher<std::optional<double>> itemTimePublisher() const override { return itemTime.publisher(); }
    AnyPublisher<std::optional<EndEvent>> didEndPublisher() const override { return didEnd.publisher(); }
    bool isMuted() const override { return muted; }
    void setMuted(bool value) override { muted = value; }
    void play(MediaTime until) override {
        calls.push_back("play");
        playedUntil = until;
    }
    void pause() override { calls.push_back("pause"); }
    void scrub(std::optional<MediaTime> time) override {
        calls.push_back("scrub");
        scrubbedTo = time;
    }
    void skim(std::optional<MediaTime> time) override {
        calls.push_back("skim");
        skimmedTo = time;
    }
    // The event stays in didEnd afterwards; nothing here sets it back to nullopt.
    void end() { didEnd.set(EndEvent{}); }

    std::optional<std::filesystem::path> file;
    bool muted = false;
    std::vector<std::string> calls;
    std::optional<MediaTime> playedUntil, scrubbedTo, skimmedTo;
    PassthroughSubject<std::optional<SampleBuffer>> scrubbing;
    Published<std::optional<SampleBuffer>> skimming{std::nullopt};
    Published<std::optional<double>> itemTime{std::nullopt};
    Published<std::optional<EndEvent>> didEnd{std::nullopt};

private:
    std::vector<FakeAssetPlayer*>& registry_;
};

class FakeAssetPlayers {
public:
    ClipPlayer::AssetPlayerFactory factory() {
        return [this](const std::optional<std::filesystem::path>& file) {
            return std::make_unique<FakeAssetPlayer>(file, made);
        };
    }
    // The newest player made for that file name ("" for none).
    FakeAssetPlayer* find(const std::string& name) const {
        // Only the last path component is compared, so "/a/x.mp4" and "/b/x.mp4" both answer to
        // "x.mp4", and the search from the back picks the younger.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if ((*it)->file ? (*it)->file->filename().string() == name : name.empty()) return *it;
        return nullptr;
    }
    // The players alive now, oldest first.
    std::vector<FakeAssetPlayer*> made;
};

}  // namespace sorven::test
