// The sign-in screen's view: a web view showing the account service's pages
// with the presenter's page script in every document. The script runs in a
// world of its own, apart from the pages' scripts, and reaches the
// application through a web channel; frames below the top document relay
// their messages through it, stamped by the browser with their origin.
// Links that ask for a new window open in the desktop's browser when they
// are http or https, and nowhere otherwise; no second web view is made.
//
// When the web view's module is missing or damaged, or the page cannot be
// reached (or does not load in time), the window says so in its own words
// in place of the page, with Retry: Retry loads the module again if it was
// the module, then the page; the page shows again once it has loaded.
//
// GUI thread only. Owns its presenter.
#pragma once

#include <QJsonValue>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/account/presenter/LoginRegisterProtocols.h"
#include "app/model/uikit/UrlOpener.h"
#include "kit/platform/Executor.h"

class QLabel;
class QPushButton;
class QStackedLayout;

namespace sorven::account {

class WebPane;

class LoginRegisterView : public QWidget, public LoginRegisterViewProtocol {
    Q_OBJECT
public:
    // The page's messages reach the presenter on `main`, which outlives the view.
    LoginRegisterView(Executor& main, UrlOpener* urlOpener, QWidget* parent = nullptr);
    ~LoginRegisterView() override;
    void setupView();

    static constexpr const char* moduleProblem =
        "The sign-in page cannot be shown: a part of Sorven that shows it is missing or damaged. "
        "Reinstalling Sorven puts it back.";
    // %1: the sign-in site's host.
    static constexpr const char* unreachableProblem =
        "The sign-in page at %1 cannot be reached. Check that this computer is connected to the internet, "
        "then try again.";

    std::shared_ptr<LoginRegisterPresenterProtocol> presenter;
    // Nothing while the web view's module cannot be loaded (the window says
    // so; the log says why).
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
    // Loads the module and makes the web view: false, with the window
    // saying so, when it cannot.
    bool makePane();
    void receive(const QJsonValue& body, const QString& origin, bool mainFrame);
    void loadEnded(const std::optional<QString>& failure);
    void showPage();
    void showProblem(const QString& text);
    void retry();

    Executor& main_;
    UrlOpener* urlOpener_;
    std::shared_ptr<LoginRegisterViewProtocol> handle_;
    std::unique_ptr<WebPane> pane_;
    QStackedLayout* pages_ = nullptr;
    QWidget* problem_ = nullptr;
    QLabel* problemText_ = nullptr;
    QPushButton* retry_ = nullptr;
    QTimer loadTimeout_;
    std::optional<PageRequest> lastRequest_;
    // The page script, kept for a web view made after the set-up.
    std::optional<QString> script_;
    bool reloadedAfterCrash_ = false;
};

}  // namespace sorven::account
