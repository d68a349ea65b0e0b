#include "app/account/KeboardShortcutPreferenceView.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/account/ShortcutRecorder.h"

namespace sorven::account {

KeboardShortcutPreferenceView::KeboardShortcutPreferenceView(DefaultsStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {}

void KeboardShortcutPreferenceView::setupView() {
    setFixedHeight(rowHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    textFieldLabel_ = new QLabel(this);
    textFieldLabel_->setMinimumWidth(160);
    textFieldLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    viewRecorderContainer_ = new QWidget(this);
    viewRecorderContainer_->setMinimumWidth(180);
    auto* container = new QHBoxLayout(viewRecorderContainer_);
    container->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textFieldLabel_);
    layout->addWidget(viewRecorderContainer_, 1);
}

void KeboardShortcutPreferenceView::setup(const QString& title, const std::string& shortcutName) {
    textFieldLabel_->setText(title);
    if (keyboardRecorder_) return;
    keyboardRecorder_ = new ShortcutRecorder(store_, shortcutName, viewRecorderContainer_);
    viewRecorderContainer_->layout()->addWidget(keyboardRecorder_);
}

}  // namespace sorven::account
