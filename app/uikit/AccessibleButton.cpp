#include "app/uikit/AccessibleButton.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace sorven {
namespace {

constexpr const char* buttonProperty = "sorvenAccessibleButton";

// A click on the widget's middle, as the pointer gives it: the inner button
// there clicks (a compound button such as the canvas toolbar's), or the
// child there gets the press and release, which go on to its parents (a
// strip's tile, selected by the strip's event filter) as the pointer's do.
void clickMiddle(QWidget* widget) {
    const QPoint middle = widget->rect().center();
    QWidget* target = widget->childAt(middle);
    for (QWidget* at = target; at && at != widget; at = at->parentWidget())
        if (auto* button = qobject_cast<QAbstractButton*>(at)) {
            button->click();
            return;
        }
    if (!target) target = widget;
    const QPointF local = target->mapFrom(widget, middle);
    const QPointF global = widget->mapToGlobal(middle);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

class AccessibleButton final : public QAccessibleWidget {
public:
    explicit AccessibleButton(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (widget()->isEnabled()) clickMiddle(widget());
    }
};

QAccessibleInterface* buttonFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->property(buttonProperty).toBool()) return nullptr;
    return new AccessibleButton(widget);
}

}  // namespace

void presentAsButton(QWidget* widget) {
    static const bool installed = (QAccessible::installFactory(buttonFactory), true);
    (void)installed;
    widget->setProperty(buttonProperty, true);
}

}  // namespace sorven
