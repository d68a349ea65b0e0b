// The main loop as the screens' presenters and interactors check it at their
// entry points (`SORVEN_DCHECK_RUN_ON(mainThread_)`). A call is on the main
// loop while the calling thread runs one of the loop's tasks, and also
// between tasks on the thread that made the presenter and pumps the loop:
// Qt's GUI thread calls presenters from its event handlers outside the
// loop's tasks, and a headless test calls them from the thread that advances
// its virtual loop. Any other thread is a worker's and fails the check.
//
// Made on the main thread, with the presenter that holds it. Everything but
// the check goes to the loop itself.
#pragma once

#include <string>
#include <thread>
#include <utility>

#include "kit/platform/Check.h"
#include "kit/platform/Executor.h"

namespace sorven {

class MainThread final : public Executor {
public:
    explicit MainThread(Executor* loop) : loop_(checked(loop)), thread_(std::this_thread::get_id()) {}

    void post(Task task) SORVEN_NO_MAIN_HOP_BY_HAND override { loop_.post(std::move(task)); }
    void postAfter(Duration delay, Task task, std::shared_ptr<CancelFlag> flag = nullptr)
        SORVEN_NO_MAIN_HOP_WITHOUT_DELAY(delay) override {
        loop_.postAfter(delay, std::move(task), std::move(flag));
    }
    bool isCurrent() const override { return loop_.isCurrent() || std::this_thread::get_id() == thread_; }
    const Clock& clock() const override { return loop_.clock(); }
    std::string label() const override { return loop_.label(); }

private:
    static Executor& checked(Executor* loop) {
        SORVEN_CHECK(loop);
        return *loop;
    }

    Executor& loop_;
    const std::thread::id thread_;
};

}  // namespace sorven
