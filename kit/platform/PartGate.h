// A part's answers to callers on other threads, until its owner takes them
// back: `ask` runs a function on the part while it is there, and holds it
// there until the function returns; `close` (its owner, before the part
// goes) waits for the calls in progress, and every later call gets the
// answer for a part that is gone. Nothing reads the part's address without
// the gate's lock, so no caller loads it, is overtaken by the teardown and
// uses it afterwards.
//
// A function run on the part must not wait for the thread that closes the
// gate (the owner's, usually the main loop), nor close it. Calls nest, and
// run side by side on several threads.
#pragma once

#include <utility>

#include "kit/platform/ConditionVariable.h"
#include "kit/platform/Mutex.h"

namespace sorven {

template <class Part>
class PartGate {
public:
    explicit PartGate(Part* part = nullptr) : part_(part) {}
    PartGate(const PartGate&) = delete;
    PartGate& operator=(const PartGate&) = delete;

    // Lets calls reach `part`.
    void open(Part& part) SORVEN_EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        part_ = &part;
    }

    // After it returns no call runs on the part, nor will.
    void close() SORVEN_EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        part_ = nullptr;
        while (calls_ > 0) finished_.wait(mutex_);
    }

    // `answer(part)` while the part is there, else `gone()`.
    template <class Answer, class Gone>
    auto ask(Answer&& answer, Gone&& gone) const SORVEN_EXCLUDES(mutex_) {
        Part* part = nullptr;
        {
            MutexLock lock(mutex_);
            part = part_;
            if (part) ++calls_;
        }
        if (!part) return gone();
        const Finished finished{*this};
        return answer(*part);
    }

    // `answer(part)` while the part is there; nothing once it is gone.
    template <class Answer>
    void ask(Answer&& answer) const SORVEN_EXCLUDES(mutex_) {
        ask(std::forward<Answer>(answer), [] {});
    }

private:
    struct Finished {
        const PartGate& gate;
        ~Finished() {
            MutexLock lock(gate.mutex_);
            if (--gate.calls_ == 0) gate.finished_.notifyAll();
        }
    };

    mutable Mutex mutex_;
    mutable ConditionVariable finished_;
    Part* part_ SORVEN_GUARDED_BY(mutex_);
    mutable int calls_ SORVEN_GUARDED_BY(mutex_) = 0;
};

}  // namespace sorven
