/*
 * Lays out a label beside an empty container, then places a shortcut recorder in that container
 * once the name is known. setupView must run before setup, which uses the widgets it creates. The
 * store and the hot keys are only passed on to the recorder.
 */
#include "app/account/KeboardShortcutPreferenceView.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/account/ShortcutRecorder.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven::account {

KeboardShortcutPreferenceView::KeboardShortcutPreferenceView(DefaultsStore& store, GlobalHotKeys* hotKeys,
                                                             QWidget* parent)
    : QWidget(parent), store_(store), hotKeys_(hotKeys) {}

void KeboardShortcutPreferenceView::setupView() {
    setFixedHeight(rowHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::keyboardShortcutRow.margins));
    textFieldLabel_ = new QLabel(this);
    textFieldLabel_->setMinimumWidth(style::keyboardShortcutRow.labelMinimumWidth);
    textFieldLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    viewRecorderContainer_ = new QWidget(this);
    viewRecorderContainer_->setMinimumWidth(style::keyboardShortcutRow.recorderMinimumWidth);
    auto* container = new QHBoxLayout(viewRecorderContainer_);
    container->setContentsMargins(style::toQMargins(style::flush));
    layout->addWidget(textFieldLabel_);
    // The stretch of 1 gives spare width to the recorder, while the label stays right-aligned
    // against it.
    layout->addWidget(viewRecorderContainer_, 1);
}

void KeboardShortcutPreferenceView::setup(const QString& title, const std::string& shortcutName) {
    textFieldLabel_->setText(title);
    // A second call with another name keeps the first recorder, along with its accessible name.
    if (keyboardRecorder_) return;
    // The container is the parent and so deletes the recorder with itself.
    keyboardRecorder_ = new ShortcutRecorder(store_, shortcutName, hotKeys_, viewRecorderContainer_);
    keyboardRecorder_->setAccessibleName(QStringLiteral("Shortcut: ") + title);
    viewRecorderContainer_->layout()->addWidget(keyboardRecorder_);
}

}  // namespace sorven::account
