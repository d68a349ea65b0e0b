// Holds the application's quit requests to the shell's QuitGuard. Every way
// of quitting (the menu's Quit, its key, the last window closed, the desktop
// ending the session) reaches the application as one quit event; this
// filter, installed on the application, lets it through only when the guard
// says so. A quit let through goes ahead whatever is on the screen: every
// dialog still open gives way first (as its cancel, or its only answer,
// would), since the toolkit gives a quit up when a window refuses to close.
//
// GUI thread only; the application's child.
#pragma once

#include <QObject>

#include "app/model/shell/QuitGuard.h"

namespace sorven::shell {

class QuitRequests final : public QObject {
    Q_OBJECT

public:
    QuitRequests(QuitGuard::Environment environment, QObject* application);
    void exportEnded() { guard_.exportEnded(); }
    void quitWithoutAsking() { guard_.quitWithoutAsking(); }

signals:
    // A quit was let through; the application ends from here.
    void goingAhead();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QuitGuard guard_;
};

}  // namespace sorven::shell
