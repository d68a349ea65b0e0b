// The web pane's module: everything of the sign-in view that touches the web
// engine, so that only this module links it.
#include <QFile>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "app/account/web/WebPane.h"
#include "app/account/web/engine/ScriptBridge.h"

namespace sorven::account {

namespace {

constexpr const char* relayKey = "sorvenFrameMessage";

// Lets the page script post as it would to a native message handler. The
// top document posts over the channel (queued until it connects) with its
// own origin; other frames have no channel and relay through the top
// document, whose listener takes the origin the browser put on the event,
// so neither a frame nor the page can speak for the top document.
constexpr const char* shimTemplate = R"JS(
(function () {
    var isTop = window.top === window;
    var queue = [];
    var bridge = null;
    function deliver(body, origin, mainFrame) {
        if (bridge) bridge.postMessage(body, origin, mainFrame);
        else queue.push([body, origin, mainFrame]);
    }
    if (isTop) {
        if (typeof qt !== "undefined" && qt.webChannelTransport) {
            new QWebChannel(qt.webChannelTransport, function (channel) {
                bridge = channel.objects.@NAME@;
                queue.forEach(function (m) { bridge.postMessage(m[0], m[1], m[2]); });
                queue = [];
            });
        }
        window.addEventListener("message", function (event) {
            var data = event.data;
            if (!data || typeof data !== "object" || data.@RELAY@ !== true) return;
            deliver(data.body, event.origin, false);
        });
    }
    function post(body) {
        if (isTop) deliver(body, window.location.origin, true);
        else window.top.postMessage({@RELAY@: true, body: body}, "*");
    }
    var handlers = {};
    handlers["@NAME@"] = { postMessage: post };
    window.webkit = { messageHandlers: handlers };
})();
)JS";

// The account pages' console may print what they handle, tokens included:
// none of it reaches the application's output.
class SignInPage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

class SignInWebPane final : public WebPane {
public:
    SignInWebPane(QWidget* parent, const QString& channelObject, Handlers handlers) : channelObject_(channelObject) {
        view_ = new QWebEngineView(parent);
        view_->setObjectName("webView");
        view_->setPage(new SignInPage(QWebEngineProfile::defaultProfile(), view_));
        bridge_ = new ScriptBridge(
            [receive = std::move(handlers.receive)](const QJsonValue& body, const QString& origin, bool mainFrame) {
                if (receive) receive(body, origin, mainFrame);
            },
            view_);
        channel_ = new QWebChannel(view_);
        channel_->registerObject(channelObject_, bridge_);
        // Before any load: a page's first messages can come before it finishes.
        view_->page()->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
        QObject::connect(view_, &QWebEngineView::loadFinished, view_, [finished = std::move(handlers.loadFinished)] {
            if (finished) finished();
        });
        QObject::connect(view_->page(), &QWebEnginePage::loadingChanged, view_,
                         [ended = std::move(handlers.loadEnded)](const QWebEngineLoadingInfo& info) {
                             if (ended) reportEnd(info, ended);
                         });
        QObject::connect(view_->page(), &QWebEnginePage::renderProcessTerminated, view_,
                         [ended = std::move(handlers.rendererEnded)](
                             QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                             if (status == QWebEnginePage::NormalTerminationStatus || !ended) return;
                             ended(static_cast<int>(status), code);
                         });
        QObject::connect(view_->page(), &QWebEnginePage::newWindowRequested, view_,
                         [requested = std::move(handlers.newWindowRequested)](QWebEngineNewWindowRequest& request) {
                             if (requested) requested(request.requestedUrl());
                         });
    }

    // The page goes before the profile it belongs to, and before the
    // channel it talks through (both the view's children).
    ~SignInWebPane() override { delete view_; }

    QWidget* widget() override { return view_; }

    void installScript(const QString& name, const QString& source) override {
        QWebEngineScript user;
        user.setName(name);
        user.setInjectionPoint(QWebEngineScript::DocumentCreation);
        user.setWorldId(QWebEngineScript::ApplicationWorld);
        user.setRunsOnSubFrames(true);
        user.setSourceCode(bridgeScript() + "\n" + source);
        auto& scripts = view_->page()->scripts();
        for (const auto& old : scripts.find(name)) scripts.remove(old);
        scripts.insert(user);
    }

    void load(const QUrl& url) override { view_->load(url); }
    void stop() override { view_->stop(); }
    void deleteAllCookies() override { view_->page()->profile()->cookieStore()->deleteAllCookies(); }
    void runJavaScript(const QString& source) override { view_->page()->runJavaScript(source); }

private:
    static void reportEnd(const QWebEngineLoadingInfo& info,
                          const std::function<void(const std::optional<QString>&)>& ended) {
        // Net's code for a load that a newer one (or a stop) replaced.
        constexpr int aborted = -3;
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
            ended(std::nullopt);
        } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.errorCode() != aborted) {
            // A server that answered with an error status shows its own page.
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
                ended(std::nullopt);
            else
                ended(QString("%1 (%2)").arg(info.errorString()).arg(info.errorCode()));
        }
    }

    // The web channel's script, then the shim.
    QString bridgeScript() const {
        QFile channelScript(":/qtwebchannel/qwebchannel.js");
        QString source;
        if (channelScript.open(QIODevice::ReadOnly)) source = QString::fromUtf8(channelScript.readAll());
        QString shim = QString::fromUtf8(shimTemplate);
        shim.replace("@NAME@", channelObject_);
        shim.replace("@RELAY@", relayKey);
        return source + "\n" + shim;
    }

    QString channelObject_;
    QWebEngineView* view_ = nullptr;
    QWebChannel* channel_ = nullptr;
    ScriptBridge* bridge_ = nullptr;
};

}  // namespace

}  // namespace sorven::account

extern "C" __attribute__((visibility("default"))) sorven::account::WebPane* sorvenMakeWebPane(
    QWidget* parent, const QString& channelObject, sorven::account::WebPane::Handlers handlers) {
    return new sorven::account::SignInWebPane(parent, channelObject, std::move(handlers));
}
