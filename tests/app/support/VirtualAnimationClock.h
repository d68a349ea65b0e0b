// Qt's animations on a clock that moves only when the test says, so a test
// can look at a fade or a drawer halfway and at its end without waiting.
// While one lives, every animation of the process runs on it.
#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

namespace sorven::test {

class VirtualAnimationClock : public QAnimationDriver {
public:
    VirtualAnimationClock() { install(); }
    ~VirtualAnimationClock() override { uninstall(); }

    // Since the driver last started: Qt adds it to where its timeline stood
    // then, so a count from the clock's birth would make every animation
    // started after a pause jump ahead by the whole count.
    qint64 elapsed() const override { return now_ - startedAt_; }
    void start() override {
        startedAt_ = now_;
        QAnimationDriver::start();
    }

    // Starts what was asked to start, moves on by `ms` in frames of 5 ms,
    // then lets finished animations go (their completions run when they are
    // deleted).
    void advanceBy(int ms) {
        // An animation starts in two queued steps.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        for (int passed = 0; passed < ms; passed += 5) {
            now_ += std::min(5, ms - passed);
            advance();
            QCoreApplication::sendPostedEvents();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    qint64 now_ = 0;
    qint64 startedAt_ = 0;
};

}  // namespace sorven::test
