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
    // Nobody's child: when its target goes, the animation stops and deletes
    // itself later, so the completion (hung on its end) never runs while
    // the target is half destroyed, and runs once either way.
    auto* animation = new QPropertyAnimation(target, property);
    animation->setDuration(static_cast<int>(seconds * 1000));
    animation->setEndValue(to);
    animation->setEasingCurve(curve);
    if (done) QObject::connect(animation, &QObject::destroyed, [done = std::move(done)] { done(); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace sorven
