#include "app/uikit/Animator.h"

#include <QPropertyAnimation>

namespace sorven {

Animator& Animator::shared() {
    static Animator animator;
    return animator;
}

void Animator::animate(QObject* target, const QByteArray& property, const QVariant& to, double seconds,
                       const QEasingCurve& curve, std::function<void()> done) {
    if (instant_ || seconds <= 0 || !target) {
        if (target) target->setProperty(property.constData(), to);
        if (done) done();
        return;
    }
    // A child of its target, so it goes when the target goes; the completion
    // hangs on the animation's own end, which comes once either way (after
    // it ran to the end, or with its target).
    auto* animation = new QPropertyAnimation(target, property, target);
    animation->setDuration(static_cast<int>(seconds * 1000));
    animation->setEndValue(to);
    animation->setEasingCurve(curve);
    if (done) QObject::connect(animation, &QObject::destroyed, [done = std::move(done)] { done(); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace sorven
