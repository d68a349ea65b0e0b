/*
 * Shows a file in the file manager through an asynchronous D-Bus call and falls back to opening
 * its folder, either at once without a session bus or later when the call fails.
 */
#include "app/library/view/DesktopWorkspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>

#include "app/uikit/DesktopOpener.h"

namespace sorven::library {

namespace {

void openFolder(const std::filesystem::path& folder) { DesktopOpener::openLocal(folder); }

}  // namespace

void DesktopWorkspace::revealInFileManager(const std::filesystem::path& path) {
    // A plain folder is opened itself, but a folder with an extension, such as a project, is
    // treated as a file and its parent is opened.
    const auto folder = std::filesystem::is_directory(path) && !path.has_extension() ? path : path.parent_path();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return openFolder(folder);
    auto message = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems");
    message << QStringList{QUrl::fromLocalFile(QString::fromStdString(path.string())).toString()} << QString();
    // The watcher has no parent and deletes itself once the call ends, at the latest after the
    // 5000 ms timeout.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* call) {
        if (call->isError()) openFolder(folder);
        call->deleteLater();
    });
}

void DesktopWorkspace::open(const std::string& url) { DesktopOpener::open(QUrl(QString::fromStdString(url))); }

}  // namespace sorven::library
