// The web engine's side of the sign-in view: a web view whose page posts to
// the application over a web channel, made by a module of its own that is
// loaded the first time a sign-in view is made. Linked into the program, the
// engine's libraries and the GL context it makes as the application object
// is made cost the start a quarter of a second before the first window, for
// a window most starts never open.
//
// GUI thread only.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace sorven::account {

class WebPane {
public:
    struct Handlers {
        // A message the page script posted, with the posting document's
        // origin and whether it is the top document, both as the browser
        // gave them.
        std::function<void(const QJsonValue& body, const QString& origin, bool mainFrame)> receive;
        std::function<void()> loadFinished;
        // The page's renderer ended abnormally: its status and exit code.
        std::function<void(int status, int code)> rendererEnded;
        // A link asked for a new window; no second view is made.
        std::function<void(const QUrl& url)> newWindowRequested;
        // The top document's load ended: nothing when it loaded (whatever
        // the server answered), else the browser's words for why it did not
        // (the site cannot be reached, ...). A stopped or superseded load is
        // not reported. Last, so that the members before it keep their places.
        std::function<void(const std::optional<QString>& failure)> loadEnded;
    };

    virtual ~WebPane() = default;

    // The web view; its parent is the one the pane was made with.
    virtual QWidget* widget() = 0;
    // Replaces the script of that name, run in every document (frames
    // included) at its creation, in a world apart from the page's scripts;
    // the web channel's shim for `channelObject` goes before it.
    virtual void installScript(const QString& name, const QString& source) = 0;
    virtual void load(const QUrl& url) = 0;
    virtual void stop() = 0;
    virtual void deleteAllCookies() = 0;
    // Runs a script in the page's own world.
    virtual void runJavaScript(const QString& source) = 0;

    // A new pane, the page script's messages posted to `channelObject`; or
    // nothing, with the reason in `error`, when the module is missing,
    // damaged or cannot be loaded. A damaged module is refused before it is
    // mapped, so it never ends the process; the next call looks again (a
    // module put back in the meantime loads then).
    static std::unique_ptr<WebPane> make(QWidget* parent, const QString& channelObject, Handlers handlers,
                                         QString* error);
};

}  // namespace sorven::account

// The module's one entry point, `sorvenMakeWebPane` (C linkage), looked up by name.
using SorvenMakeWebPane = sorven::account::WebPane* (*)(QWidget* parent, const QString& channelObject,
                                                        sorven::account::WebPane::Handlers handlers);
