#include "app/shell/QtMainLoopPump.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

#include "kit/platform/MainLoop.h"

namespace sorven::shell {

void QtMainLoopPump::install(MainLoop& main) {
    static std::atomic<bool> scheduled{false};
    // The post routine below is a plain function: it finds the loop here.
    static MainLoop* pumped = nullptr;
    pumped = &main;
    auto* app = QCoreApplication::instance();
    main.setWakeupHandler([app, &main] {
        if (scheduled.exchange(true)) return;
        QMetaObject::invokeMethod(
            app,
            [&main] {
                // Cleared first: a task posted while these run schedules the next round.
                scheduled.store(false);
                main.processPending();
            },
            Qt::QueuedConnection);
    });
    // Workers go on posting while the application is destroyed: the hook
    // goes first, as the application's destruction begins.
    qAddPostRoutine([] { pumped->setWakeupHandler(nullptr); });
    // Whatever was queued before the hook existed.
    QMetaObject::invokeMethod(
        app, [&main] { main.processPending(); }, Qt::QueuedConnection);
}

}  // namespace sorven::shell
