#include "app/uikit/DesktopOpener.h"

#include <QDesktopServices>

#include "app/uikit/dialog/DialogWireFrame.h"
#include "kit/core/Log.h"

namespace sorven {

namespace {

// `what` says what could not be opened, `where` is the address or path,
// on a line of its own in the dialog so that it can be read and copied whole.
bool openOrSay(const QUrl& url, const std::string& title, const std::string& what, const std::string& where) {
    if (QDesktopServices::openUrl(url)) return true;
    Log::warning(what + " " + where);
    DialogWireFrame::createError(title, what + "\n" + where)->show();
    return false;
}

}  // namespace

bool DesktopOpener::openWebPage(const QUrl& url) {
    const std::string address = url.toString().toStdString();
    return openOrSay(url, "No Web Browser Found", "No web browser could be found to open this page:", address);
}

bool DesktopOpener::openLocal(const std::filesystem::path& path) {
    std::error_code error;
    const bool folder = std::filesystem::is_directory(path, error);
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
    if (folder)
        return openOrSay(url, "No File Manager Found",
                         "No file manager could be found to show this folder:", path.string());
    return openOrSay(url, "No Application Found", "No application could be found to open this file:", path.string());
}

bool DesktopOpener::open(const QUrl& url) {
    if (url.isLocalFile()) return openLocal(url.toLocalFile().toStdString());
    return openWebPage(url);
}

}  // namespace sorven
