// A text setting that is a secret (an account token): it reads and writes
// like a `UserDefault<std::string>` and has the same change stream, but the
// value lives in the keychain and never in the settings file.
//
// The keychain may take its time (a locked keyring asks its user), so it is
// asked only on its own thread (Keychain::queue()): the item is read once,
// when the binding is made, and kept in memory; a write changes the kept
// value at once and reaches the keychain on that thread, writes in the
// order they were made. Reads never ask the keychain. Until the first read
// has answered, a read on the main loop gives nothing rather than wait for
// it (`whenLoaded` tells when it has), and a read anywhere else waits for it.
// The stream delivers the value read, then every value written, on the
// thread that read or wrote it. A change made by another process is seen
// at the next start.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/platform/ConditionVariable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/reactive/Reactive.h"
#include "kit/settings/Keychain.h"

namespace sorven {

class KeychainUserDefault {
public:
    // Starts the first read on `queue` (the keychain's thread when none).
    KeychainUserDefault(std::string key, Keychain& keychain, Executor* queue = nullptr);
    KeychainUserDefault(const KeychainUserDefault&) = delete;
    KeychainUserDefault& operator=(const KeychainUserDefault&) = delete;

    const std::string& key() const { return state_->key; }

    std::optional<std::string> wrappedValue() const;
    // Nothing deletes the item.
    void setWrappedValue(const std::optional<std::string>& value);

    template <class F>
    void modifyWrappedValue(F&& body) {
        std::optional<std::string> value = wrappedValue();
        std::forward<F>(body)(value);
        setWrappedValue(value);
    }

    // Whether the first read has answered (or a write came first).
    bool isLoaded() const;
    // Runs `body` on `executor` once the value is known; soon, when it is.
    void whenLoaded(Executor& executor, std::function<void()> body);

    AnyPublisher<std::optional<std::string>> projectedValue() const { return state_->subject.eraseToAnyPublisher(); }

private:
    // Shared with the tasks on the keychain's thread.
    struct State {
        State(std::string k, Keychain& c) : key(std::move(k)), keychain(c) {}
        const std::string key;
        Keychain& keychain;
        mutable Mutex mutex;
        ConditionVariable loadedChanged;
        std::optional<std::string> value SORVEN_GUARDED_BY(mutex);
        bool loaded SORVEN_GUARDED_BY(mutex) = false;
        std::vector<std::pair<Executor*, std::function<void()>>> waiting SORVEN_GUARDED_BY(mutex);
        // Keeps a change and its announcement together, so the stream ends
        // on the value that was kept last.
        RecursiveMutex announceMutex;
        CurrentValueSubject<std::optional<std::string>> subject{std::nullopt};

        // Hands the waiting bodies on, with the lock given up meanwhile.
        void markLoaded() SORVEN_REQUIRES(mutex);
    };

    std::shared_ptr<State> state_;
    Executor& queue_;
};

}  // namespace sorven
