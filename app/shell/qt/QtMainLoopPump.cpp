#include "app/shell/qt/QtMainLoopPump.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

#include "kit/platform/MainLoop.h"

namespace sorven::shell {

void QtMainLoopPump::install() {
    static std::atomic<bool> scheduled{false};
    auto* app = QCoreApplication::instance();
    MainLoop::shared().setWakeupHandler([app] {
        if (scheduled.exchange(true)) return;
        QMetaObject::invokeMethod(
            app,
            [] {
                // Cleared first: a task posted while these run schedules the next round.
                scheduled.store(false);
                MainLoop::shared().processPending();
            },
            Qt::QueuedConnection);
    });
    // Workers go on posting while the application is destroyed: the hook
    // goes first, as the application's destruction begins.
    qAddPostRoutine([] { MainLoop::shared().setWakeupHandler(nullptr); });
    // Whatever was queued before the hook existed.
    QMetaObject::invokeMethod(
        app, [] { MainLoop::shared().processPending(); }, Qt::QueuedConnection);
}

}  // namespace sorven::shell
