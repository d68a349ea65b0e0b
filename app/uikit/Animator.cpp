#include "app/uikit/Animator.h"

#include <QPropertyAnimation>
#include <algorithm>

namespace sorven {

std::vector<Animator::Running>::iterator Animator::find(const QObject* target, const QByteArray& property) {
    // Finished animations and those whose target went leave no claim: a
    // new object at a dead one's address must not stop what it left behind.
    running_.erase(std::remove_if(running_.begin(), running_.end(),
                                  [](const Running& r) {
                                      return !r.animation || !r.target ||
                                             r.animation->state() == QAbstractAnimation::Stopped;
                                  }),
                   running_.end());
    return std::find_if(running_.begin(), running_.end(),
                        [&](const Running& r) { return r.target == target && r.property == property; });
}

void Animator::stop(QObject* target, const QByteArray& property) {
    if (!target) return;
    const auto found = find(target, property);
    if (found == running_.end()) return;
    QObject::disconnect(found->completion);
    QPointer<QPropertyAnimation> animation = found->animation;
    running_.erase(found);
    if (animation) animation->stop();
}

void Animator::animate(QObject* target, const QByteArray& property, const QVariant& to, double seconds,
                       const QEasingCurve& curve, std::function<void()> done) {
    stop(target, property);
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
    QMetaObject::Connection completion;
    if (done) completion = QObject::connect(animation, &QObject::destroyed, [done = std::move(done)] { done(); });
    running_.push_back({target, property, animation, completion});
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace sorven
