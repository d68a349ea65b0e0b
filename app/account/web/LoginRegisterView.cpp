#include "app/account/web/LoginRegisterView.h"

#include <QFile>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "app/account/presenter/LoginRegisterPresenter.h"
#include "app/account/web/ScriptBridge.h"
#include "app/uikit/QtRunOnMain.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/core/Log.h"

namespace sorven::account {

namespace {

constexpr const char* relayKey = "sorvenFrameMessage";
constexpr const char* scriptName = "sorven-sign-in";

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

}  // namespace

LoginRegisterView::LoginRegisterView(Executor& main, mainscreen::UrlOpener* urlOpener, QWidget* parent)
    : QWidget(parent), main_(main), urlOpener_(urlOpener) {}

LoginRegisterView::~LoginRegisterView() {
    handle_.reset();
    // The page goes before the profile it belongs to, and before the
    // channel it talks through.
    delete webView_;
}

QString LoginRegisterView::bridgeScript() {
    QFile channelScript(":/qtwebchannel/qwebchannel.js");
    QString source;
    if (channelScript.open(QIODevice::ReadOnly)) source = QString::fromUtf8(channelScript.readAll());
    QString shim = QString::fromUtf8(shimTemplate);
    shim.replace("@NAME@", LoginRegisterPresenter::webViewMessageHandlerName);
    shim.replace("@RELAY@", relayKey);
    return source + "\n" + shim;
}

void LoginRegisterView::setupView() {
    setObjectName("LoginRegisterView");
    handle_ = std::shared_ptr<LoginRegisterViewProtocol>(this, [](LoginRegisterViewProtocol*) {});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::flush));
    webView_ = new QWebEngineView(this);
    webView_->setObjectName("webView");
    webView_->setPage(new SignInPage(QWebEngineProfile::defaultProfile(), webView_));
    layout->addWidget(webView_);
    setMinimumSize(style::toQSize(style::signInWindow.minimumSize));

    bridge_ = new ScriptBridge(
        [this](const QJsonValue& body, const QString& origin, bool mainFrame) { receive(body, origin, mainFrame); },
        this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(LoginRegisterPresenter::webViewMessageHandlerName, bridge_);
    // Before any load: a page's first messages can come before it finishes.
    webView_->page()->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);

    loadTimeout_.setSingleShot(true);
    connect(&loadTimeout_, &QTimer::timeout, this, [this] {
        Log::error("The sign-in page did not load in time");
        webView_->stop();
    });
    connect(webView_, &QWebEngineView::loadFinished, this, [this] { loadTimeout_.stop(); });
    connect(webView_->page(), &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                if (status == QWebEnginePage::NormalTerminationStatus) return;
                Log::error("The sign-in page's renderer ended (status " + std::to_string(static_cast<int>(status)) +
                           ", code " + std::to_string(code) + ")");
                // One more try; a renderer that keeps failing leaves the page blank.
                if (!reloadedAfterCrash_ && lastRequest_) {
                    reloadedAfterCrash_ = true;
                    load(*lastRequest_);
                }
            });
}

void LoginRegisterView::viewDidLoad() {
    connect(webView_->page(), &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        const QUrl url = request.requestedUrl();
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != "http" && scheme != "https")) return;
        if (urlOpener_) urlOpener_->open(url.toString(QUrl::FullyEncoded).toStdString());
    });
    if (presenter) presenter->viewDidLoad();
}

void LoginRegisterView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous() && presenter) presenter->viewWillAppear();
}

void LoginRegisterView::installUserScript(const std::string& script) {
    if (!presenter) return;
    QWebEngineScript user;
    user.setName(scriptName);
    user.setInjectionPoint(QWebEngineScript::DocumentCreation);
    user.setWorldId(QWebEngineScript::ApplicationWorld);
    user.setRunsOnSubFrames(true);
    user.setSourceCode(bridgeScript() + "\n" + QString::fromStdString(script));
    auto& scripts = webView_->page()->scripts();
    for (const auto& old : scripts.find(scriptName)) scripts.remove(old);
    scripts.insert(user);
}

void LoginRegisterView::load(const PageRequest& request) {
    lastRequest_ = request;
    loadTimeout_.start(std::chrono::milliseconds(request.timeout));
    webView_->load(QUrl(QString::fromStdString(request.url), QUrl::StrictMode));
}

void LoginRegisterView::deleteAllCookies() { webView_->page()->profile()->cookieStore()->deleteAllCookies(); }

void LoginRegisterView::closeWindow() {
    if (!isVisible()) return;
    if (QWidget* w = window()) w->close();
}

void LoginRegisterView::receive(const QJsonValue& body, const QString& origin, bool mainFrame) {
    ScriptMessage message;
    message.name = LoginRegisterPresenter::webViewMessageHandlerName;
    if (body.isString()) message.body = body.toString().toStdString();
    message.origin = origin.toStdString();
    message.mainFrame = mainFrame;
    // The sign-in service takes its calls on the main loop, as every
    // widget's action reaches the rules there.
    runOnMain(
        &main_, this,
        [message = std::move(message)](LoginRegisterView& view) {
            if (view.presenter) view.presenter->didReceiveScriptMessage(message);
        },
        MainHop::alwaysPost);
}

}  // namespace sorven::account
