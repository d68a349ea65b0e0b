/*
 * Keeps one keychain entry cached in memory so that slow store access happens on a queue. The
 * first read is posted at construction, and a write updates the cache at once and the store later.
 * Queued work shares the state, not the object, so it may outlive it. The announce mutex is taken
 * before the state mutex and held through the send, so subscribers see values in the order they
 * were set.
 */
#include "kit/core/settings/KeychainUserDefault.h"

#include <vector>

#include "kit/platform/MainLoop.h"

namespace sorven {

KeychainUserDefault::KeychainUserDefault(std::string key, Keychain& keychain, Executor* queue)
    : state_(std::make_shared<State>(std::move(key), keychain)), queue_(queue ? *queue : Keychain::queue()) {
    queue_.post([state = state_] {
        auto read = state->keychain.string(std::string_view(state->key));
        std::lock_guard announcing(state->announceMutex);
        std::unique_lock lock(state->mutex);
        // A write made meanwhile is newer than what was read.
        if (state->loaded) return;
        state->value = read;
        state->markLoaded(lock);
        lock.unlock();
        state->subject.send(std::move(read));
    });
}

// The value must be set before this call, since it wakes waiting readers. It drops the caller's
// lock while posting, so the state may change before it returns.
void KeychainUserDefault::State::markLoaded(std::unique_lock<std::mutex>& lock) {
    loaded = true;
    auto ready = std::move(waiting);
    waiting.clear();
    loadedChanged.notify_all();
    lock.unlock();
    for (auto& [executor, body] : ready) executor->post(std::move(body));
    lock.lock();
}

std::optional<std::string> KeychainUserDefault::wrappedValue() const {
    std::unique_lock lock(state_->mutex);
    // The main loop never waits for the keychain; any other thread may.
    if (!state_->loaded && !MainLoop::shared().isCurrent())
        state_->loadedChanged.wait(lock, [this] { return state_->loaded; });
    // On the main loop before loading, this is whatever the cache holds at that moment.
    return state_->value;
}

void KeychainUserDefault::setWrappedValue(const std::optional<std::string>& value) {
    std::lock_guard announcing(state_->announceMutex);
    {
        std::unique_lock lock(state_->mutex);
        state_->value = value;
        if (!state_->loaded) state_->markLoaded(lock);
    }
    // Posted while the announce mutex is held, so store operations queue in the order of the
    // writes.
    queue_.post([state = state_, value] {
        if (value)
            state->keychain.set(*value, std::string_view(state->key));
        else
            state->keychain.deleteObject(std::string_view(state->key));
    });
    state_->subject.send(value);
}

bool KeychainUserDefault::isLoaded() const {
    std::lock_guard lock(state_->mutex);
    return state_->loaded;
}

void KeychainUserDefault::whenLoaded(Executor& executor, std::function<void()> body) {
    {
        // Checked under the mutex that loading takes, so the body is either queued or posted,
        // never missed. The executor is kept by pointer and must live until then.
        std::lock_guard lock(state_->mutex);
        if (!state_->loaded) {
            state_->waiting.emplace_back(&executor, std::move(body));
            return;
        }
    }
    executor.post(std::move(body));
}

}  // namespace sorven
