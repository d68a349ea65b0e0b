#include "app/uikit/DesktopUrlOpener.h"

#include <QUrl>

#include "app/uikit/DesktopOpener.h"

#include "kit/core/Log.h"

namespace sorven {

void DesktopUrlOpener::open(const std::string& url) {
    // Only web addresses: a setting must not be able to start a program
    // through another scheme's handler.
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != "https" && scheme != "http")) {
        Log::warning("Not opening \"" + url + "\": not a web address");
        return;
    }
    DesktopOpener::openWebPage(address);
}

}  // namespace sorven
