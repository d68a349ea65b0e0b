// sorven: the desktop application. `sorven [PACKAGE | LINK]` opens a project
// package or a link of the application's scheme; a second `sorven` hands
// its argument to the one already running and ends.
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/model/shell/QuitWatchdog.h"
#include "app/model/shell/SessionBusAutolaunch.h"
#include "app/shell/QtDialogs.h"
#include "app/shell/QtMainLoopPump.h"
#include "app/shell/ShellApplication.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/TerminationSignals.h"
#include "app/streamui/model/StreamLogTap.h"
#include "app/uikit/WidgetServices.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/platform/FreedMemory.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/SecretStore.h"
#include "kit/platform/secrets/SecretServiceStore.h"
#include "kit/settings/Keychain.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/wiring/Engine.h"
#include "kit/wiring/ProcessServices.h"

using namespace sorven;

namespace {

constexpr const char* usage =
    "Usage: sorven [PACKAGE | LINK]\n"
    "\n"
    "Opens the Sorven studio window. PACKAGE is a project package (a folder\n"
    "ending in .sorven) to open; LINK is a link of the application's own\n"
    "scheme. When Sorven already runs, the argument goes to that window.\n"
    "\n"
    "  -h, --help  show this text and exit\n";

bool asksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Without any of these the toolkit would find no display and abort the
// process; the user gets a plain sentence instead.
bool hasGraphicalSession() { return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM"); }

}  // namespace

int main(int argc, char** argv) {
    // Before any thread has an arena: each recording's encoder threads would
    // otherwise leave tens of megabytes resident at their arenas' ends.
    returnFreedMemoryAsFreed();
    if (asksForHelp(argc, argv)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!hasGraphicalSession()) {
        std::fputs("sorven: needs a graphical session (no X11 or Wayland display is set)\n", stderr);
        return 1;
    }
    // Before any thread and before the toolkit's first look for a session
    // bus: without one it would start a bus that stays after the
    // application has gone.
    shell::SessionBusAutolaunch::preventHere();
    // Before any other library code: everything else reads these.
    Constants::configureOnce(EnvironmentConstants());
    // Records may reach it from any thread until the process ends, which
    // never unwinds this frame.
    streamui::StreamLogTap streamLog;
    shell::ShellApplication::setUpLogging(streamLog);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Sorven");
    QApplication::setApplicationDisplayName("Sorven");
    QApplication::setDesktopFileName("sorven");
    // Qt's loop pumps the main queue on this thread: all it runs is main-queue work.
    const MainLoop::HostScope mainLoopHost;
    // The widgets' helpers, before any window.
    WidgetServices widgets;

    const QStringList arguments =
        shell::ShellApplication::urlsFromArguments(app.arguments().mid(1), QDir::currentPath());
    shell::SingleInstance instance;
    const auto role = instance.start(arguments);
    if (role == shell::SingleInstance::Role::forwarded) return 0;

    SecretStore::setStandard(std::make_shared<SecretServiceStore>());
    // The account's tokens are read now, on the keychain's thread, while
    // the rest starts: the launch asks for them once they are there.
    PersistentSettings::accessToken();
    PersistentSettings::refreshToken();
    // The process's services, once the secrets have their store; the main
    // loop first, which Qt's loop runs from here on.
    const ProcessServices services = ProcessServices::standard();
    shell::QtMainLoopPump::install(services.main);

    // Made before any window: every screen is handed the engine it shows.
    // The GPU device is not started here: the compositors start it with
    // their first frame, on their own queue. Loading the driver beside the
    // toolkit's start would only make the toolkit wait for the loader.
    Engine engine;
    auto dialogs = std::make_unique<shell::QtDialogs>();
    auto* shellDialogs = dialogs.get();
    auto shell = std::make_unique<shell::ShellApplication>(engine, services, streamLog, std::move(dialogs));
    shellDialogs->setParent(&shell->window());
    QObject::connect(&instance, &shell::SingleInstance::argumentsReceived, shell.get(),
                     &shell::ShellApplication::secondLaunch);
    // From the moment a quit is asked for, the process ends within a bound,
    // even when a worker is stuck (a movie that never opens, a lock that is
    // never given back) and the windows or the engine would wait for it for
    // ever, or when the quit never gets through the main loop.
    shell::QuitWatchdog watchdog(shell::QuitWatchdog::bound);
    QObject::connect(shell.get(), &shell::ShellApplication::quitGoesAhead, [&watchdog] { watchdog.arm(0); });
    // A quit that came another way (the toolkit's own) is bounded from here.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&watchdog] { watchdog.arm(0); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, shell.get(), &shell::ShellApplication::terminate);
    // From here a logout or a `kill` quits as Quit does.
    auto terminationSignals = std::make_unique<shell::TerminationSignals>(
        services.main, [&watchdog] { watchdog.arm(0); },
        [owner = QPointer<shell::ShellApplication>(shell.get())](int) {
            if (owner) owner->quitWithoutAsking();
        });
    shell->launch(arguments);
    if (role == shell::SingleInstance::Role::alone)
        std::fprintf(stderr, "warning Running without the single-instance socket: %s\n",
                     instance.failure().toLocal8Bit().constData());

    // A quit whose project changes could be neither saved nor kept does
    // not end as a success (ShellApplication::terminate).
    const int status = std::max(QApplication::exec(), shell->exitStatus());
    // Whatever ended the loop, the rest is bounded too.
    watchdog.arm(status);
    terminationSignals.reset();
    // What the next start needs goes first, before anything that may hang:
    // the camera clients' socket, then the single-instance socket, so a
    // start from now on is the primary one and serves the virtual camera.
    engine.links().stopListeningForDALClients();
    instance.close();
    // The windows go first, as they follow the engine's components; then the
    // engine stops its links, capture, routers and writers in that order.
    shell.reset();
    engine.stop();
    // The last sign-in, sign-out or stream key reaches the keychain, unless
    // the keychain does not answer.
    Keychain::finishPendingWork(std::chrono::seconds(5));
    // What the process made once for good (toolkit, platform queues) ends
    // with it.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
