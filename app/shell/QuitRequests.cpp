/*
 * Filters the application's quit events: one the guard refuses is ignored and swallowed, one it
 * allows announces goingAhead, makes open dialogs give way and travels on.
 */
#include "app/shell/QuitRequests.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include "app/uikit/dialog/DialogView.h"

namespace sorven::shell {

QuitRequests::QuitRequests(QuitGuard::Environment environment, QObject* application)
    : QObject(application), guard_([&] {
          // Asked again from the main loop, not from inside the question's button.
          environment.quit = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
          return std::move(environment);
      }()) {
    application->installEventFilter(this);
}

bool QuitRequests::eventFilter(QObject* watched, QEvent* event) {
    // parent() is the application given to the constructor, so quit events sent to other objects
    // pass untouched.
    if (event->type() != QEvent::Quit || watched != parent()) return false;
    if (!guard_.shouldQuit()) {
        event->ignore();
        return true;
    }
    emit goingAhead();
    DialogView::giveWayToQuit();
    return false;
}

}  // namespace sorven::shell
