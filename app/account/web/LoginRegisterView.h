// The sign-in screen's view: a web view showing the account service's pages
// with the presenter's page script in every document. The script runs in a
// world of its own, apart from the pages' scripts, and reaches the
// application through a web channel; frames below the top document relay
// their messages through it, stamped by the browser with their origin.
// Links that ask for a new window open in the desktop's browser when they
// are http or https, and nowhere otherwise; no second web view is made.
//
// GUI thread only. Owns its presenter.
#pragma once

#include <QJsonValue>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/account/presenter/LoginRegisterProtocols.h"
#include "app/presenter/UrlOpener.h"
#include "kit/platform/Executor.h"

namespace sorven::account {

class WebPane;

class LoginRegisterView : public QWidget, public LoginRegisterViewProtocol {
    Q_OBJECT
public:
    // The page's messages reach the presenter on `main`, which outlives the view.
    LoginRegisterView(Executor& main, mainscreen::UrlOpener* urlOpener, QWidget* parent = nullptr);
    ~LoginRegisterView() override;
    void setupView();

    std::shared_ptr<LoginRegisterPresenterProtocol> presenter;
    // Nothing when the web view's module could not be loaded (said in the log).
    WebPane* webPane() const { return pane_.get(); }
    // What the presenter holds weakly: it expires with this widget.
    const std::shared_ptr<LoginRegisterViewProtocol>& handle() const { return handle_; }
    // Runs the view's and the presenter's set-up: once, by the wire-frame.
    void viewDidLoad();

    void installUserScript(const std::string& script) override;
    void load(const PageRequest& request) override;
    void deleteAllCookies() override;
    void closeWindow() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void receive(const QJsonValue& body, const QString& origin, bool mainFrame);

    Executor& main_;
    mainscreen::UrlOpener* urlOpener_;
    std::shared_ptr<LoginRegisterViewProtocol> handle_;
    std::unique_ptr<WebPane> pane_;
    QTimer loadTimeout_;
    std::optional<PageRequest> lastRequest_;
    bool reloadedAfterCrash_ = false;
};

}  // namespace sorven::account
