#!/usr/bin/env python3
"""The thread-safety analysis refuses what the annotations forbid: each
planted fault, compiled with clang and the build's warning flags, fails with
the analysis' own message; the same class used rightly compiles, under clang
(with the debug checks on and off) and, with the annotations compiled away,
under g++. The class guards state with a mutex and state with the queue
that owns it.

usage: thread_safety_test.py CLANG SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

CLASS = """#include "kit/platform/Check.h"
#include "kit/platform/ConditionVariable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"

sorven::Executor& someQueue();

namespace {
class Counter {
public:
    explicit Counter(sorven::Executor& queue) : queue_(queue) {}
    int read() const {
        sorven::MutexLock lock(mutex_);
        return count_;
    }
    void add() {
        sorven::MutexLock lock(mutex_);
        addLocked();
        changed_.notifyAll();
    }
    void waitForOne() {
        sorven::MutexLock lock(mutex_);
        while (count_ == 0) changed_.wait(mutex_);
    }
    void reset() SORVEN_EXCLUDES(mutex_) {
        sorven::MutexLock lock(mutex_);
        count_ = 0;
    }
    // The queue's state: checked at the entry, or in a task posted there.
    int ticks() const {
        SORVEN_DCHECK_RUN_ON(queue_);
        return ticks_;
    }
    void later() {
        queue_.post([this] {
            SORVEN_DCHECK_RUN_ON(queue_);
            tick();
        });
    }
    int planted();

private:
    void addLocked() SORVEN_REQUIRES(mutex_) { ++count_; }
    void tick() SORVEN_RUN_ON(queue_) { ++ticks_; }

    mutable sorven::Mutex mutex_;
    sorven::ConditionVariable changed_;
    int count_ SORVEN_GUARDED_BY(mutex_) = 0;
    sorven::Executor& queue_;
    int ticks_ SORVEN_GUARDED_BY(queue_) = 0;
};
}  // namespace

int Counter::planted() {
%s
}

int main() {
    Counter counter(someQueue());
    counter.add();
    counter.waitForOne();
    counter.reset();
    counter.later();
    return counter.read() + counter.ticks() + counter.planted();
}
"""

# (what is planted, body of `planted`, what the compiler must say)
CASES = [
    ("a read of a guarded member without its lock", "    return count_;",
     "reading variable 'count_' requires holding mutex 'mutex_'"),
    ("a write without the lock", "    count_ = 2;\n    return 0;",
     "writing variable 'count_' requires holding mutex 'mutex_' exclusively"),
    ("a read after the lock was given up", "    sorven::MutexLock lock(mutex_);\n    lock.unlock();\n    return count_;",
     "reading variable 'count_' requires holding mutex 'mutex_'"),
    ("a call that needs the lock, without it", "    addLocked();\n    return 0;",
     "calling function 'addLocked' requires holding mutex 'mutex_' exclusively"),
    ("a call that takes the lock, with it held", "    sorven::MutexLock lock(mutex_);\n    reset();\n    return 0;",
     "cannot call function 'reset' while mutex 'mutex_' is held"),
    ("the lock taken twice", "    sorven::MutexLock lock(mutex_);\n    sorven::MutexLock again(mutex_);\n    return 0;",
     "acquiring mutex 'mutex_' that is already held"),
    ("a wait without the lock", "    changed_.wait(mutex_);\n    return 0;",
     "calling function 'wait' requires holding mutex 'mutex_' exclusively"),
    ("a read of a queue's state outside a function that runs on the queue", "    return ticks_;",
     "reading variable 'ticks_' requires holding queue 'queue_'"),
    ("a call to a function that runs on the queue, off it", "    tick();\n    return 0;",
     "calling function 'tick' requires holding queue 'queue_' exclusively"),
    ("a task posted to the queue that touches its state unchecked",
     "    queue_.post([this] { ++ticks_; });\n    return 0;",
     "writing variable 'ticks_' requires holding queue 'queue_' exclusively"),
    ("a read of the mutex's state under the queue", "    SORVEN_DCHECK_RUN_ON(queue_);\n    return count_;",
     "reading variable 'count_' requires holding mutex 'mutex_'"),
]
RIGHT = "    sorven::MutexLock lock(mutex_);\n    return count_;"
FLAGS = ["-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror"]


def compile_with(compiler, source_dir, body, extra):
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "Planted.cpp")
        with open(path, "w") as f:
            f.write(CLASS % body)
        result = subprocess.run([compiler] + FLAGS + extra + ["-I", source_dir, path], capture_output=True, text=True)
    return result.returncode, result.stderr


def main():
    compiler, source_dir = sys.argv[1:3]
    failed = 0
    for checks in ([], ["-DSORVEN_DCHECK_IS_ON=1"]):
        code, errors = compile_with(compiler, source_dir, RIGHT, ["-Wthread-safety"] + checks)
        if code != 0:
            print(f"the class used rightly does not compile under clang {checks}:\n{errors}", file=sys.stderr)
            failed += 1
    gxx = shutil.which("g++")
    if gxx:
        code, errors = compile_with(gxx, source_dir, RIGHT, [])
        if code != 0:
            print(f"the annotations do not compile away under g++:\n{errors}", file=sys.stderr)
            failed += 1
        else:
            print("the annotations compile away under g++")
    for what, body, message in CASES:
        code, errors = compile_with(compiler, source_dir, body, ["-Wthread-safety"])
        if code == 0 or message not in errors:
            print(f"planted {what}: expected an error saying \"{message}\", got:\n{errors or 'none'}",
                  file=sys.stderr)
            failed += 1
        else:
            print(f"planted {what}: refused: {message}")
    print(f"{len(CASES) + 2 + bool(gxx) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
