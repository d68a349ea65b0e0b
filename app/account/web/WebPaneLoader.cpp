#include <dlfcn.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <QOpenGLContext>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/account/web/WebPane.h"
#include "kit/platform/LoadableModule.h"
#include "kit/platform/RegularFile.h"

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

// The SHA-256 the build wrote beside the module ("<name>.sha256", as
// sha256sum prints it) against the module's bytes: a module damaged in
// place keeps its size and headers, and the loader would map and run it.
// Why it is refused; nothing when the digests agree.
std::optional<std::string> digestProblem(const fs::path& module) {
    const fs::path digestFile = module.string() + ".sha256";
    RegularFileFailure failure;
    const auto listed = readRegularFile(digestFile, 4096, failure);
    if (!listed) return "its digest " + digestFile.string() + " cannot be read: " + failure.reason;
    const auto expected = listed->substr(0, std::min<std::size_t>(listed->find_first_of(" \n"), 64));
    if (expected.size() != 64 || expected.find_first_not_of("0123456789abcdef") != std::string::npos)
        return "its digest " + digestFile.string() + " is not a SHA-256 digest";

    const auto file = openRegularFile(module, failure);
    if (!file) return "it cannot be read: " + failure.reason;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return "its digest cannot be computed";
    std::vector<unsigned char> chunk(1 << 16);
    for (;;) {
        const ssize_t got = ::read(file->get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return "it cannot be read: " + std::string(std::strerror(errno));
        if (got == 0) break;
        if (EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(got)) != 1)
            return "its digest cannot be computed";
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return "its digest cannot be computed";
    std::string actual;
    for (unsigned int i = 0; i < length; ++i) {
        static constexpr char hex[] = "0123456789abcdef";
        actual += hex[digest[i] >> 4];
        actual += hex[digest[i] & 0xf];
    }
    if (actual != expected) return "it is damaged: its contents differ from the digest installed beside it";
    return std::nullopt;
}

// Beside the program: its prefix's module folder (installed, or the build's).
// Whatever is there is the module, even what is no regular file: the checks
// that follow say what it is, where "not installed" would send the user to
// install what is there.
QString modulePath() {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path prefix = executable.parent_path().parent_path();
    for (const fs::path& folder : {prefix / SORVEN_MODULE_DIR, prefix / "lib" / "sorven"}) {
        const fs::path candidate = folder / SORVEN_WEB_PANE_MODULE;
        if (fs::exists(fs::symlink_status(candidate, ec))) return QString::fromStdString(candidate.string());
    }
    return {};
}

// The module's entry point, from a module whose bytes passed the checks.
// The loader's own words say why one cannot be loaded (a library it needs
// is missing, a symbol it lacks); a library without the entry point is
// another library than the web view's, and is let go again.
std::optional<SorvenMakeWebPane> entryPoint(const std::string& path, std::string& problem) {
    ::dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        problem = why ? why : "the dynamic loader refused it";
        return std::nullopt;
    }
    ::dlerror();
    void* symbol = ::dlsym(handle, "sorvenMakeWebPane");
    if (!symbol) {
        ::dlclose(handle);
        problem = "it is not the web view module: it has no sorvenMakeWebPane entry point";
        return std::nullopt;
    }
    // Kept for the process: the engine cannot be unloaded while it runs.
    return reinterpret_cast<SorvenMakeWebPane>(symbol);
}

}  // namespace

std::unique_ptr<WebPane> WebPane::make(QWidget* parent, const QString& channelObject, Handlers handlers,
                                       QString* error) {
    // Loaded once and kept: the engine cannot be unloaded while the process runs.
    static SorvenMakeWebPane makePane = nullptr;
    if (!makePane) {
        const QString path = modulePath();
        if (path.isEmpty()) {
            if (error) *error = QString("the web view module (%1) is not installed").arg(SORVEN_WEB_PANE_MODULE);
            return nullptr;
        }
        // Mapped whole by the loader, a module cut short ends the process
        // with SIGBUS at its first read past the end, and one damaged in
        // place runs whatever its damage made of it: it is checked first.
        auto problem = LoadableModule::problemWith(path.toStdString());
        if (!problem) problem = digestProblem(path.toStdString());
        if (problem) {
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
        std::string why;
        const auto entry = entryPoint(path.toStdString(), why);
        if (!entry) {
            if (error)
                *error =
                    QString("the web view module %1 could not be loaded: %2").arg(path, QString::fromStdString(why));
            return nullptr;
        }
        makePane = *entry;
    }
    return std::unique_ptr<WebPane>(makePane(parent, channelObject, std::move(handlers)));
}

}  // namespace sorven::account
