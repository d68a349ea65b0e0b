// Runs the kit's property animations (fades and the like) with Qt's
// animation framework. In instant mode, meant for tests and screenshots,
// every animation jumps to its end value and completes before the call
// returns, so nothing waits on wall-clock time.
//
// The last request for a property wins: a new animation of the same
// property of the same object stops the one under way where it is and
// takes over from there, and the stopped one's completion never runs, so
// a fade-out's "hide when done" cannot undo a fade-in asked for after it.
//
// GUI thread only; the application keeps one (WidgetServices.h).
#pragma once

#include <QByteArray>
#include <QEasingCurve>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <vector>

class QObject;
class QPropertyAnimation;

namespace sorven {

class Animator {
public:
    bool isInstant() const { return instant_; }
    void setInstant(bool instant) { instant_ = instant; }

    // Animates `property` of `target` to `to` over `seconds`, then runs
    // `done` once, from the event loop; when `target` is destroyed first,
    // the animation stops and `done` still runs, from the event loop.
    // Instant mode, or no time, sets the value and runs `done` before
    // returning. Either way an animation of that property under way stops
    // without its completion.
    void animate(QObject* target, const QByteArray& property, const QVariant& to, double seconds,
                 const QEasingCurve& curve, std::function<void()> done);

    // Stops the animation of `property` of `target` under way, if any,
    // where it is and without its completion: whoever sets the property
    // directly now owns it.
    void stop(QObject* target, const QByteArray& property);

private:
    struct Running {
        QPointer<QObject> target;
        QByteArray property;
        QPointer<QPropertyAnimation> animation;
        QMetaObject::Connection completion;
    };
    std::vector<Running>::iterator find(const QObject* target, const QByteArray& property);

    bool instant_ = false;
    std::vector<Running> running_;
};

}  // namespace sorven
