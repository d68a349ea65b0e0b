/*
 * Stacks the shortcut rows in a column, fills them from the shortcut table and wraps the result in
 * a styled window. setupView creates the rows, and setupShortcutRows then gives each its label and
 * name, so that order must hold. The wire frame fills the rows once when building the module, and
 * each show event fills them again.
 */
#include "app/account/PreferencesView.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/account/KeboardShortcutPreferenceView.h"
#include "app/account/presenter/KeyboardShortcuts.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/StyledWindow.h"
#include "app/uikit/WindowCloseKeys.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven::account {

PreferencesView::PreferencesView(DefaultsStore& store, GlobalHotKeys* hotKeys, QWidget* parent)
    : QWidget(parent), store_(store), hotKeys_(hotKeys) {}

void PreferencesView::setupView() {
    setObjectName("PreferencesView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::preferences.margins));
    layout->setSpacing(style::noSpacing);
    for (auto& row : rows_) {
        row = make<KeboardShortcutPreferenceView>(store_, hotKeys_, this);
        layout->addWidget(row);
    }
    QPalette background = palette();
    background.setColor(QPalette::Window, toQColor(Palette::background1()));
    setPalette(background);
    // A plain child widget does not paint its palette's window colour unless this is set.
    setAutoFillBackground(true);
}

void PreferencesView::setupShortcutRows() {
    const auto& table = shortcuts::rows();
    // Rows and table are paired by index, so the table needs at least as many entries as rows_,
    // and its order decides which recorder is bound to which name.
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->setup(QString::fromUtf8(table[i].label), table[i].name);
}

void PreferencesView::showEvent(QShowEvent* event) {
    setupShortcutRows();
    QWidget::showEvent(event);
}

void PreferencesView::keyPressEvent(QKeyEvent* event) {
    // A recorder that records keeps its keys; one that does not passes
    // Escape on to here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Closes the top-level window around this view, not just the view.
        window()->close();
        return;
    }
    QWidget::keyPressEvent(event);
}

PreferencesView* PreferencesWireFrame::createModule(DefaultsStore& store, GlobalHotKeys* hotKeys) {
    auto* view = make<PreferencesView>(store, hotKeys);
    view->setupShortcutRows();
    return view;
}

QWidget* PreferencesWireFrame::createWindow(DefaultsStore& store, GlobalHotKeys* hotKeys) {
    auto* window = make<StyledWindow>();
    window->setObjectName("PreferencesWindow");
    window->present(createModule(store, hotKeys), "Keyboard Shortcuts");
    closeWithKeys(window);
    return window;
}

}  // namespace sorven::account
