/*
 * Replaces Qt's accessible object for the application with one that appends visible popups to the
 * children Qt lists. Count, lookup by index and lookup by child each gather the popups afresh, and
 * all use the same order: windows first, then popups.
 */
#include "app/uikit/AccessiblePopups.h"

#include <QAccessibleObject>
#include <QApplication>
#include <QWidget>
#include <mutex>

namespace sorven {

namespace {

// The application's windows, then the popups that show.
class ApplicationWithPopups final : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(popups().size()); }

    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) return QAccessibleApplication::child(index);
        const auto shown = popups();
        index -= windows;
        // A popup may close between the count and this call, so an index past the fresh list gives
        // null.
        return index >= 0 && index < int(shown.size()) ? QAccessible::queryAccessibleInterface(shown[index]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const int index = QAccessibleApplication::indexOfChild(child);
        if (index >= 0 || !child) return index;
        // Must mirror child(): with two windows, the second popup is index 3.
        const auto shown = popups();
        for (int i = 0; i < int(shown.size()); ++i)
            if (shown[i] == child->object()) return QAccessibleApplication::childCount() + i;
        return -1;
    }

private:
    static std::vector<QWidget*> popups() {
        std::vector<QWidget*> shown;
        // Compares the whole window type, so tooltips, whose type contains the popup bits, stay
        // out.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->windowType() == Qt::Popup && widget->isVisible()) shown.push_back(widget);
        return shown;
    }
};

QAccessibleInterface* applicationAccessible(const QString& className, QObject* object) {
    // Qt asks factories for the class names up an object's inheritance chain, so an application
    // subclass is still matched under its base name. Null leaves other objects to other factories.
    if (object != qApp || className != QLatin1String(QApplication::staticMetaObject.className())) return nullptr;
    return new ApplicationWithPopups;
}

}  // namespace

void AccessiblePopups::install() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Installed before the query below, which would otherwise create and cache Qt's own
        // object.
        QAccessible::installFactory(applicationAccessible);
        // One made before, the toolkit's own, would stay for the process.
        auto* made = QAccessible::queryAccessibleInterface(qApp);
        // Deleting the cached object makes the next query go through the factory; one of ours is
        // kept.
        if (made && !dynamic_cast<ApplicationWithPopups*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    });
}

}  // namespace sorven
