/*
 * Switches one window area between two stacked pages, the web pane and a problem text with Retry.
 * The presenter asks for loads through the view protocol; the pane answers through handlers, and a
 * single-shot timer stands in for an answer that does not come. Both routes end in loadEnded,
 * which picks the page to show. The last request and the page script are kept here, so that a pane
 * made later by Retry can be brought to the same state. setupView has to run before the other
 * calls, since it makes the widgets and the handle.
 */
#include "app/account/web/LoginRegisterView.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/account/presenter/LoginRegisterPresenter.h"
#include "app/account/web/WebPane.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/QtRunOnMain.h"
#include "app/uikit/SorvenButtonStyle.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/core/Log.h"

namespace sorven::account {

namespace {

// Installing again under the same name replaces the earlier script, so the pane does not collect
// copies.
constexpr const char* scriptName = "sorven-sign-in";

}  // namespace

LoginRegisterView::LoginRegisterView(Executor& main, UrlOpener* urlOpener, QWidget* parent)
    : QWidget(parent), main_(main), urlOpener_(urlOpener) {}

LoginRegisterView::~LoginRegisterView() {
    // The handle goes first, so weak references to the view have expired before the pane is torn
    // down.
    handle_.reset();
    pane_.reset();
}

void LoginRegisterView::setupView() {
    setObjectName("LoginRegisterView");
    // The deleter does nothing because this pointer does not own the widget; it exists so that
    // others can hold the view weakly.
    handle_ = std::shared_ptr<LoginRegisterViewProtocol>(this, [](LoginRegisterViewProtocol*) {});
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(style::toQMargins(style::flush));

    problem_ = new QWidget(this);
    problem_->setObjectName("signInProblem");
    auto* column = new QVBoxLayout(problem_);
    column->setContentsMargins(style::toQMargins(style::signInWindow.problemMargins));
    column->setSpacing(style::signInWindow.problemSpacing);
    problemText_ = new QLabel(problem_);
    problemText_->setObjectName("signInProblemText");
    problemText_->setWordWrap(true);
    problemText_->setAlignment(Qt::AlignCenter);
    QPalette text = problemText_->palette();
    text.setColor(QPalette::WindowText, toQColor(Palette::foreground1()));
    problemText_->setPalette(text);
    retry_ = new QPushButton("Retry", problem_);
    retry_->setObjectName("buttonRetry");
    SorvenButtonStyle::apply(retry_, true);
    column->addStretch(1);
    column->addWidget(problemText_);
    column->addWidget(retry_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    pages_->addWidget(problem_);
    connect(retry_, &QPushButton::clicked, this, [this] { retry(); });

    // Comes after the problem page is built: when the pane cannot be made, makePane calls
    // showProblem, which uses the label, the button and the stack.
    if (makePane()) showPage();
    setMinimumSize(style::toQSize(style::signInWindow.minimumSize));

    loadTimeout_.setSingleShot(true);
    connect(&loadTimeout_, &QTimer::timeout, this, [this] {
        // A stopped load is not reported by the pane, so the failure is passed on by hand.
        if (pane_) pane_->stop();
        loadEnded(QString("no answer in time"));
    });
}

bool LoginRegisterView::makePane() {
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
            // Set before loading and cleared only by retry(), so a second crash does not start an
            // endless round of reloads.
            reloadedAfterCrash_ = true;
            load(*lastRequest_);
        }
    };
    handlers.newWindowRequested = [this](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != "http" && scheme != "https")) return;
        if (urlOpener_) urlOpener_->open(url.toString(QUrl::FullyEncoded).toStdString());
    };
    handlers.loadEnded = [this](const std::optional<QString>& failure) { loadEnded(failure); };
    QString error;
    pane_ = WebPane::make(this, LoginRegisterPresenter::webViewMessageHandlerName, std::move(handlers), &error);
    if (!pane_) {
        Log::error("The sign-in page cannot be shown: " + error.toStdString());
        showProblem(moduleProblem);
        return false;
    }
    // The widget has to be in the stack before showPage can make it the current one.
    pages_->addWidget(pane_->widget());
    // What the set-up does before a first page, for a view made later.
    if (script_) {
        // During setupView script_ is still empty and this is skipped; it runs when Retry makes
        // the pane after the script was handed over.
        pane_->deleteAllCookies();
        pane_->installScript(scriptName, *script_);
    }
    return true;
}

void LoginRegisterView::viewDidLoad() {
    if (presenter) presenter->viewDidLoad();
}

void LoginRegisterView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window,
    // and do not count as a new appearance.
    if (!event->spontaneous() && presenter) presenter->viewWillAppear();
}

void LoginRegisterView::installUserScript(const std::string& script) {
    if (!presenter) return;
    script_ = QString::fromStdString(script);
    if (pane_) pane_->installScript(scriptName, *script_);
}

void LoginRegisterView::load(const PageRequest& request) {
    // Recorded even without a pane, so Retry has something to load once one exists. The crash
    // reload and Retry pass *lastRequest_ itself, which makes this a self-assignment.
    lastRequest_ = request;
    if (!pane_) return;
    // Restarts the timer if it is already running, so a new load gets its full time.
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

void LoginRegisterView::loadEnded(const std::optional<QString>& failure) {
    loadTimeout_.stop();
    if (!failure) {
        showPage();
        return;
    }
    Log::error("The sign-in page did not load: " + failure->toStdString());
    // Only the host is shown to the user; with no request yet, or an address without a host, the
    // general wording takes its place.
    const QString host = lastRequest_ ? QUrl(QString::fromStdString(lastRequest_->url)).host() : QString();
    showProblem(QString(unreachableProblem).arg(host.isEmpty() ? QString("the account service") : host));
}

void LoginRegisterView::showPage() {
    if (pane_) pages_->setCurrentWidget(pane_->widget());
}

void LoginRegisterView::showProblem(const QString& text) {
    problemText_->setText(text);
    // Undoes the disabling in retry(), so each failure can be tried again.
    retry_->setEnabled(true);
    pages_->setCurrentWidget(problem_);
}

void LoginRegisterView::retry() {
    // The words stay until the page has loaded, or say what failed again.
    retry_->setEnabled(false);
    // A failed makePane has already shown its problem and enabled the button again.
    if (!pane_ && !makePane()) return;
    // The user's own retry allows one more automatic reload after a crash.
    reloadedAfterCrash_ = false;
    if (lastRequest_)
        load(*lastRequest_);
    else
        showPage();
}

void LoginRegisterView::receive(const QJsonValue& body, const QString& origin, bool mainFrame) {
    ScriptMessage message;
    message.name = LoginRegisterPresenter::webViewMessageHandlerName;
    // A body that is not a string is still delivered, with message.body left as constructed.
    if (body.isString()) message.body = body.toString().toStdString();
    message.origin = origin.toStdString();
    message.mainFrame = mainFrame;
    // The sign-in service takes its calls on the main loop, as every
    // widget's action reaches the rules there.
    runOnMain(
        &main_, this,
        [message = std::move(message)](LoginRegisterView& view) {
            // Runs after receive() has returned, which is why the message was moved into the
            // closure; the presenter is checked at that point.
            if (view.presenter) view.presenter->didReceiveScriptMessage(message);
        },
        MainHop::alwaysPost);
}

}  // namespace sorven::account
