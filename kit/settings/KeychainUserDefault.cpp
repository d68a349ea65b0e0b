/*
 * Serves a keychain item from a copy in shared state, filled by the queued read or by a write,
 * whichever comes first. Both paths take announceMutex before mutex, set the value, release
 * waiters through markLoaded, and send to the stream only after mutex is dropped. Queued tasks
 * share ownership of the state, so they can finish after the binding is gone.
 */
#include "kit/settings/KeychainUserDefault.h"

#include <vector>

#include "kit/platform/MainLoop.h"
#include "kit/platform/Mutex.h"

namespace sorven {

KeychainUserDefault::KeychainUserDefault(std::string key, Keychain& keychain, Executor* queue)
    : state_(std::make_shared<State>(std::move(key), keychain)), queue_(queue ? *queue : Keychain::queue()) {
    queue_.post([state = state_] {
        // Asked before either lock is taken, so a slow keyring does not hold up a read on the main
        // loop.
        auto read = state->keychain.string(std::string_view(state->key));
        RecursiveMutexLock announcing(state->announceMutex);
        MutexLock lock(state->mutex);
        // A write made meanwhile is newer than what was read.
        if (state->loaded) return;
        state->value = read;
        state->markLoaded();
        lock.unlock();
        state->subject.send(std::move(read));
    });
}

void KeychainUserDefault::State::markLoaded() {
    loaded = true;
    // Taken out under the lock but posted without it, so a body that an executor runs at once can
    // read the value without deadlock.
    auto ready = std::move(waiting);
    waiting.clear();
    loadedChanged.notifyAll();
    mutex.unlock();
    for (auto& [executor, body] : ready) executor->post(std::move(body));
    mutex.lock();
}

std::optional<std::string> KeychainUserDefault::wrappedValue() const {
    MutexLock lock(state_->mutex);
    // The main loop never waits for the keychain; any other thread may.
    if (!state_->loaded && !MainLoop::shared().isCurrent())
        while (!state_->loaded) state_->loadedChanged.wait(state_->mutex);
    return state_->value;
}

void KeychainUserDefault::setWrappedValue(const std::optional<std::string>& value) {
    RecursiveMutexLock announcing(state_->announceMutex);
    {
        MutexLock lock(state_->mutex);
        state_->value = value;
        if (!state_->loaded) state_->markLoaded();
    }
    // Posted while announceMutex is held, so writes from several threads are queued in the order
    // their values were kept.
    queue_.post([state = state_, value] {
        if (value)
            state->keychain.set(*value, std::string_view(state->key));
        else
            state->keychain.deleteObject(std::string_view(state->key));
    });
    state_->subject.send(value);
}

bool KeychainUserDefault::isLoaded() const {
    MutexLock lock(state_->mutex);
    return state_->loaded;
}

void KeychainUserDefault::whenLoaded(Executor& executor, std::function<void()> body) {
    {
        MutexLock lock(state_->mutex);
        if (!state_->loaded) {
            state_->waiting.emplace_back(&executor, std::move(body));
            return;
        }
    }
    executor.post(std::move(body));
}

}  // namespace sorven
