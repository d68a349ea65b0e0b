// Hands a web page, a folder or a file to the desktop's default handler.
// When the desktop has none for it (no web browser, no file manager), the
// user is told so in a dialog that shows the address or the path, which
// stays selectable, so the page or folder can still be reached by hand;
// nothing happening at all would read as a click that did not count.
//
// GUI thread only.
#pragma once

#include <QUrl>
#include <filesystem>

namespace sorven {

struct DesktopOpener {
    // False, after telling the user, when nothing could open it.
    static bool openWebPage(const QUrl& url);
    // A folder (in the file manager) or a file (in its application).
    static bool openLocal(const std::filesystem::path& path);
    // A file address goes to openLocal, any other to openWebPage.
    static bool open(const QUrl& url);
};

}  // namespace sorven
