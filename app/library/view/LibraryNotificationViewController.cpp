/*
 * Builds and places a small tool window for the library notice. showBelow makes the notice,
 * installs it as an event filter on the anchor's window and places it; each later move or resize
 * of that window then runs followAnchor again. OK stores the user's choice if the box is ticked
 * and closes the notice, which also deletes it. The static pointer in showBelow clears itself with
 * that deletion, and this allows the next notice to be made.
 */
#include "app/library/view/LibraryNotificationViewController.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/uikit/Palette.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/ScreenFit.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven::library {

// Qt::Tool makes this a top-level window even when it has a parent; the parent still owns it.
LibraryNotificationViewController::LibraryNotificationViewController(StoreShouldShow store, QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint), store_(std::move(store)) {}

void LibraryNotificationViewController::setupView() {
    setObjectName("libraryNotification");
    setWindowTitle("New in your library");
    setFrameShape(QFrame::StyledPanel);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(Palette::background1()));
    palette.setColor(QPalette::WindowText, toQColor(Palette::foreground1()));
    palette.setColor(QPalette::ButtonText, toQColor(Palette::foreground1()));
    palette.setColor(QPalette::Button, toQColor(Palette::background2()));
    palette.setColor(QPalette::Base, toQColor(Palette::background2()));
    setPalette(palette);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(style::toQMargins(style::libraryNotification.margins));
    column->setSpacing(style::libraryNotification.spacing);
    column->addWidget(new QLabel("Your recordings, exports and snapshots are in the Library.", this));
    buttonCheckbox_ = new QCheckBox("Don't show this again", this);
    buttonCheckbox_->setObjectName("buttonCheckbox");
    buttonOk_ = new QPushButton("OK", this);
    buttonOk_->setObjectName("buttonOk");
    buttonOk_->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addWidget(buttonCheckbox_);
    row->addStretch(1);
    row->addWidget(buttonOk_);
    column->addLayout(row);
    connect(buttonOk_, &QPushButton::clicked, this, [this] { buttonOkClicked(); });
}

// An unticked box leaves the setting as it was; a ticked one stores false, through store_ when it
// holds a function. Needs setupView to have run, since the checkbox pointer is null until then.
void LibraryNotificationViewController::buttonOkClicked() {
    if (buttonCheckbox_->isChecked()) {
        if (store_)
            store_(false);
        else
            PersistentSettings::shouldShowLibraryNotification().setWrappedValue(false);
    }
    close();
}

bool LibraryNotificationViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) followAnchor();
    // The base class returns false here, so the watched window still handles its own events.
    return QFrame::eventFilter(watched, event);
}

void LibraryNotificationViewController::followAnchor() {
    // The QPointer is null for a notice made without an anchor and turns null when the button is
    // destroyed; the notice then stays where it is.
    if (!anchor_) return;
    // For a button 30 pixels high the notice's top left corner goes to 34 below the button's top,
    // leaving a gap of 4.
    move(anchor_->mapToGlobal(QPoint(0, anchor_->height() + 4)));
    keepOnScreen(this);
}

LibraryNotificationViewController* LibraryNotificationViewController::showBelow(QWidget* anchor,
                                                                                StoreShouldShow store) {
    static QPointer<LibraryNotificationViewController> shown;
    // While a notice exists the new anchor and store are ignored and the caller gets the first one
    // back.
    if (shown) return shown;
    auto* notice = make<LibraryNotificationViewController>(std::move(store), anchor ? anchor->window() : nullptr);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    // Sized before it is placed, so followAnchor works with the notice's real size.
    notice->adjustSize();
    if (anchor) {
        notice->anchor_ = anchor;
        anchor->window()->installEventFilter(notice);
        notice->followAnchor();
    }
    notice->show();
    shown = notice;
    return notice;
}

}  // namespace sorven::library
