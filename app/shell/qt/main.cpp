// sorven: the desktop application. `sorven [PACKAGE | LINK]` opens a project
// package or a link of the application's scheme; a second `sorven` hands
// its argument to the one already running and ends.
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>

#include "app/shell/qt/QtDialogs.h"
#include "app/shell/qt/QtMainLoopPump.h"
#include "app/shell/qt/ShellApplication.h"
#include "app/shell/qt/SingleInstance.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/SecretStore.h"
#include "kit/platform/secrets/SecretServiceStore.h"

using namespace sorven;

int main(int argc, char** argv) {
    // Before any other library code: everything else reads these.
    Constants::configureOnce(EnvironmentConstants());
    shell::ShellApplication::setUpLogging();

    // The sign-in page's web view shares the application's GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Sorven");
    QApplication::setApplicationDisplayName("Sorven");
    QApplication::setDesktopFileName("sorven");
    // Qt's loop pumps the main queue on this thread: all it runs is main-queue work.
    const MainLoop::HostScope mainLoopHost;

    const QStringList arguments =
        shell::ShellApplication::urlsFromArguments(app.arguments().mid(1), QDir::currentPath());
    shell::SingleInstance instance;
    const auto role = instance.start(arguments);
    if (role == shell::SingleInstance::Role::forwarded) return 0;

    shell::QtMainLoopPump::install();
    SecretStore::setStandard(std::make_shared<SecretServiceStore>());

    shell::ShellApplication::configureEngine();
    shell::ShellApplication shell(std::make_unique<shell::QtDialogs>());
    QObject::connect(&instance, &shell::SingleInstance::argumentsReceived, &shell,
                     &shell::ShellApplication::secondLaunch);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &shell, &shell::ShellApplication::terminate);
    shell.launch(arguments);
    if (role == shell::SingleInstance::Role::alone)
        std::fprintf(stderr, "warning Running without the single-instance socket: %s\n",
                     instance.failure().toLocal8Bit().constData());

    const int status = QApplication::exec();
    // The engine's queues and links end with the process; taking them apart
    // one by one would only race their own threads.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
