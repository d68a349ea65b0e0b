/*
 * Gives the dark window its title strip, its colours and its accessible role. buildContent makes
 * the layout and label that present uses without a check, so it has to run before the first
 * present. setupWindow puts the palette on the window itself, from where Qt hands it down to the
 * child widgets; present swaps the content below the title and overrides one colour on the title
 * label alone.
 */
#include "app/uikit/StyledWindow.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <mutex>

#include "app/model/uikit/Palette.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

namespace {

// A window to assistive technology, as the main window is, rather than a
// plain panel.
QAccessibleInterface* styledWindowAccessible(const QString& className, QObject* object) {
    // Qt asks with the object's own class name first and then with those of its base classes, so a
    // subclass gets here under this name too. Null sends Qt on to its other factories.
    if (className != QLatin1String(StyledWindow::staticMetaObject.className())) return nullptr;
    auto* window = qobject_cast<StyledWindow*>(object);
    return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

}  // namespace

StyledWindow::StyledWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    static std::once_flag installed;
    // Factories serve the whole application, so one entry is enough. It has to be in place before
    // the query below, which makes an interface if there is none yet.
    std::call_once(installed, [] { QAccessible::installFactory(styledWindowAccessible); });
    // One asked for while the widget was still being made is a plain
    // widget's, and would stay for the window's life.
    auto* made = QAccessible::queryAccessibleInterface(this);
    if (made && made->role() != QAccessible::Window)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void StyledWindow::buildContent() {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(style::toQMargins(style::flush));
    layout_->setSpacing(style::noSpacing);
    labelWindowTitle_ = new QLabel(this);
    labelWindowTitle_->setObjectName(QStringLiteral("labelWindowTitle"));
    labelWindowTitle_->setAlignment(Qt::AlignCenter);
    labelWindowTitle_->setFixedHeight(titleAreaHeight);
    layout_->addWidget(labelWindowTitle_);
}

void StyledWindow::setupWindow() {
    // Dark whatever the desktop's theme: every role the kit's children read.
    QPalette dark = palette();
    const QColor background = toQColor(Palette::background1());
    const QColor raised = toQColor(Palette::background2());
    const QColor text = toQColor(Palette::foreground1());
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, background);
        dark.setColor(group, QPalette::Base, raised);
        dark.setColor(group, QPalette::AlternateBase, background);
        dark.setColor(group, QPalette::Button, raised);
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::ButtonText, text);
        dark.setColor(group, QPalette::PlaceholderText, toQColor(Palette::foreground2()));
    }
    dark.setColor(QPalette::Disabled, QPalette::Window, background);
    dark.setColor(QPalette::Disabled, QPalette::WindowText, toQColor(Palette::foreground2()));
    dark.setColor(QPalette::Disabled, QPalette::Text, toQColor(Palette::foreground2()));
    setPalette(dark);
    setAutoFillBackground(true);
}

void StyledWindow::present(QWidget* content, const QString& title) {
    // content_ is a QPointer, so content deleted since the last call reads as null and is skipped.
    // removeWidget neither hides nor deletes the old widget, which stays a child of this window.
    if (content_) layout_->removeWidget(content_);
    content_ = content;
    // Stretch 1 gives the content the height that the fixed title label leaves.
    if (content) layout_->addWidget(content, 1);
    setWindowTitle(title);
    labelWindowTitle_->setText(title);
    QPalette palette = labelWindowTitle_->palette();
    palette.setColor(QPalette::WindowText, toQColor(Palette::foreground2()));
    labelWindowTitle_->setPalette(palette);
}

}  // namespace sorven
