#include "app/uikit/ViewEffects.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QWidget>

#include "app/uikit/QtConversions.h"
#include "app/uikit/WidgetServices.h"

namespace sorven {
namespace {

QGraphicsOpacityEffect* opacityEffect(QWidget* view) {
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect())) return effect;
    auto* effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(1.0);
    view->setGraphicsEffect(effect);
    return effect;
}

// Whether something inside the view has an effect of its own (a shadow,
// an alpha).
bool holdsEffects(const QWidget* view) {
    for (const QWidget* child : view->findChildren<QWidget*>())
        if (child->graphicsEffect()) return true;
    return false;
}

}  // namespace

double viewAlpha(const QWidget* view) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(view->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void setViewAlpha(QWidget* view, double alpha) {
    // Set outright, it is no fade's any more.
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect()))
        WidgetServices::current().animator().stop(effect, "opacity");
    // An opaque view needs no effect: without one it paints straight into
    // its window instead of through an offscreen picture (and Qt draws a
    // fully opaque effect wrongly into a rendered image).
    if (alpha >= 1.0) {
        if (qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect())) view->setGraphicsEffect(nullptr);
        return;
    }
    opacityEffect(view)->setOpacity(alpha);
}

void animateAlpha(QWidget* view, double alpha, double seconds, FadeOptions options, std::function<void()> completion) {
    QPointer<QWidget> weak(view);
    auto finish = [weak, alpha, options, completion = std::move(completion)] {
        if (weak && alpha >= 1.0) setViewAlpha(weak, 1.0);
        if (weak && options.hideWhenDone) weak->hide();
        if (weak && options.removeWhenDone) {
            weak->hide();
            weak->setParent(nullptr);
        }
        if (completion) completion();
    };
    if (options.unhideFirst) view->show();
    // Qt cannot draw a view through its opacity effect while something
    // inside it has an effect of its own: it would paint that one with a
    // second painter on the picture the first still paints, and draw
    // nothing of it. Such a view switches at once.
    if (holdsEffects(view)) seconds = 0;
    WidgetServices::current().animator().animate(opacityEffect(view), "opacity", alpha, seconds,
                                                 QEasingCurve::InOutQuad, std::move(finish));
}

void addShadow(QWidget* view, const Color& color, double blurRadius, QPointF offset) {
    auto* shadow = new QGraphicsDropShadowEffect(view);
    shadow->setColor(toQColor(color));
    shadow->setBlurRadius(blurRadius);
    shadow->setOffset(offset);
    view->setGraphicsEffect(shadow);
}

}  // namespace sorven
