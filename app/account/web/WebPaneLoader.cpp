#include <QLibrary>
#include <QOpenGLContext>
#include <filesystem>
#include <system_error>

#include "app/account/web/WebPane.h"
#include "kit/platform/LoadableModule.h"

#ifndef SORVEN_WEB_PANE_MODULE
#error "SORVEN_WEB_PANE_MODULE names the web pane's module file"
#endif
#ifndef SORVEN_MODULE_DIR
#error "SORVEN_MODULE_DIR is the module folder relative to the prefix"
#endif

// Qt's own setter of the context every other shares with (exported by the
// toolkit's GUI library, declared only in its private headers).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace sorven::account {

namespace {

namespace fs = std::filesystem;

// Beside the program: its prefix's module folder (installed, or the build's).
QString modulePath() {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path prefix = executable.parent_path().parent_path();
    for (const fs::path& folder : {prefix / SORVEN_MODULE_DIR, prefix / "lib" / "sorven"}) {
        const fs::path candidate = folder / SORVEN_WEB_PANE_MODULE;
        if (fs::is_regular_file(candidate, ec)) return QString::fromStdString(candidate.string());
    }
    return {};
}

}  // namespace

std::unique_ptr<WebPane> WebPane::make(QWidget* parent, const QString& channelObject, Handlers handlers,
                                       QString* error) {
    // Loaded once and kept: the engine cannot be unloaded while the process runs.
    static QLibrary* module = nullptr;
    static SorvenMakeWebPane makePane = nullptr;
    if (!makePane) {
        const QString path = modulePath();
        if (path.isEmpty()) {
            if (error) *error = QString("the web view module (%1) is not installed").arg(SORVEN_WEB_PANE_MODULE);
            return nullptr;
        }
        // Mapped whole by the loader, a module cut short ends the process
        // with SIGBUS at its first read past the end: it is checked first.
        if (auto problem = LoadableModule::problemWith(path.toStdString())) {
            if (error)
                *error =
                    QString("the web view module %1 cannot be loaded: %2").arg(path, QString::fromStdString(*problem));
            return nullptr;
        }
        // The engine draws its pages through GL contexts shared with the
        // toolkit's. The toolkit makes the shared one with the application
        // object when asked before it; made here instead, with the first web
        // view, it costs the starts that never show one nothing. The
        // attribute that asks for it is left alone: set after the
        // application object it only draws the toolkit's warning, and the
        // engine finds the context without it.
        if (!QOpenGLContext::globalShareContext()) {
            auto* shared = new QOpenGLContext;  // kept for the process, as the toolkit's own would be
            if (shared->create())
                qt_gl_set_global_share_context(shared);
            else
                delete shared;
        }
        if (!module) module = new QLibrary(path);
        makePane = reinterpret_cast<SorvenMakeWebPane>(module->resolve("sorvenMakeWebPane"));
        if (!makePane) {
            if (error) *error = "the web view module could not be loaded: " + module->errorString();
            return nullptr;
        }
    }
    return std::unique_ptr<WebPane>(makePane(parent, channelObject, std::move(handlers)));
}

}  // namespace sorven::account
