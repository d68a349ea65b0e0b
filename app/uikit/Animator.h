// Runs the kit's property animations (fades and the like) with Qt's
// animation framework. In instant mode, meant for tests and screenshots,
// every animation jumps to its end value and completes before the call
// returns, so nothing waits on wall-clock time.
//
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QEasingCurve>
#include <QVariant>
#include <functional>

class QObject;

namespace sorven {

class Animator {
public:
    static Animator& shared();

    bool isInstant() const { return instant_; }
    void setInstant(bool instant) { instant_ = instant; }

    // Animates `property` of `target` to `to` over `seconds`, then runs
    // `done` once, from the event loop; when `target` is destroyed first,
    // the animation stops and `done` still runs, from the event loop.
    // Instant mode, or no time, runs `done` before returning.
    void animate(QObject* target, const QByteArray& property, const QVariant& to, double seconds,
                 const QEasingCurve& curve, std::function<void()> done);

private:
    bool instant_ = false;
};

}  // namespace sorven
