#include "app/account/web/LoginRegisterView.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include "app/account/presenter/LoginRegisterPresenter.h"
#include "app/account/web/WebPane.h"
#include "app/uikit/QtRunOnMain.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/core/Log.h"

namespace sorven::account {

namespace {

constexpr const char* scriptName = "sorven-sign-in";

}  // namespace

LoginRegisterView::LoginRegisterView(Executor& main, mainscreen::UrlOpener* urlOpener, QWidget* parent)
    : QWidget(parent), main_(main), urlOpener_(urlOpener) {}

LoginRegisterView::~LoginRegisterView() {
    handle_.reset();
    pane_.reset();
}

void LoginRegisterView::setupView() {
    setObjectName("LoginRegisterView");
    handle_ = std::shared_ptr<LoginRegisterViewProtocol>(this, [](LoginRegisterViewProtocol*) {});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::flush));
    WebPane::Handlers handlers;
    handlers.receive = [this](const QJsonValue& body, const QString& origin, bool mainFrame) {
        receive(body, origin, mainFrame);
    };
    handlers.loadFinished = [this] { loadTimeout_.stop(); };
    handlers.rendererEnded = [this](int status, int code) {
        Log::error("The sign-in page's renderer ended (status " + std::to_string(status) + ", code " +
                   std::to_string(code) + ")");
        // One more try; a renderer that keeps failing leaves the page blank.
        if (!reloadedAfterCrash_ && lastRequest_) {
            reloadedAfterCrash_ = true;
            load(*lastRequest_);
        }
    };
    handlers.newWindowRequested = [this](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != "http" && scheme != "https")) return;
        if (urlOpener_) urlOpener_->open(url.toString(QUrl::FullyEncoded).toStdString());
    };
    QString error;
    pane_ = WebPane::make(this, LoginRegisterPresenter::webViewMessageHandlerName, std::move(handlers), &error);
    if (!pane_)
        Log::error("The sign-in page cannot be shown: " + error.toStdString());
    else
        layout->addWidget(pane_->widget());
    setMinimumSize(style::toQSize(style::signInWindow.minimumSize));

    loadTimeout_.setSingleShot(true);
    connect(&loadTimeout_, &QTimer::timeout, this, [this] {
        Log::error("The sign-in page did not load in time");
        if (pane_) pane_->stop();
    });
}

void LoginRegisterView::viewDidLoad() {
    if (presenter) presenter->viewDidLoad();
}

void LoginRegisterView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous() && presenter) presenter->viewWillAppear();
}

void LoginRegisterView::installUserScript(const std::string& script) {
    if (!presenter || !pane_) return;
    pane_->installScript(scriptName, QString::fromStdString(script));
}

void LoginRegisterView::load(const PageRequest& request) {
    lastRequest_ = request;
    if (!pane_) return;
    loadTimeout_.start(std::chrono::milliseconds(request.timeout));
    pane_->load(QUrl(QString::fromStdString(request.url), QUrl::StrictMode));
}

void LoginRegisterView::deleteAllCookies() {
    if (pane_) pane_->deleteAllCookies();
}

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
