// Values callbacks saw, for a test thread to wait on. Links and listeners
// report from their own queues, and a report can still be running when the
// test lets go of its recorder; callbacks that capture `adder()` write into
// storage that lives as long as they do.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace sorven::test {

template <class T>
class Recorder {
public:
    void add(T value) const { storage_->add(std::move(value)); }
    // A callable that records into this recorder's storage and keeps it alive.
    std::function<void(T)> adder() const {
        return [storage = storage_](T value) { storage->add(std::move(value)); };
    }

    std::vector<T> values() const {
        std::lock_guard lock(storage_->mutex);
        return storage_->values;
    }
    std::size_t size() const {
        std::lock_guard lock(storage_->mutex);
        return storage_->values.size();
    }
    // Values `match` accepts.
    std::size_t count(const std::function<bool(const T&)>& match) const {
        std::lock_guard lock(storage_->mutex);
        std::size_t n = 0;
        for (const auto& v : storage_->values)
            if (match(v)) ++n;
        return n;
    }
    // Waits until at least `count` values arrived.
    bool waitFor(std::size_t count, std::chrono::nanoseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(storage_->mutex);
        return storage_->changed.wait_for(lock, timeout, [&] { return storage_->values.size() >= count; });
    }

private:
    struct Storage {
        void add(T value) {
            std::lock_guard lock(mutex);
            values.push_back(std::move(value));
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<T> values;
    };
    std::shared_ptr<Storage> storage_ = std::make_shared<Storage>();
};

}  // namespace sorven::test
