/*
 * Shows the account popup and switches its entries between the signed-in and the signed-out set.
 * Clicks go to the presenter, which gets a dismiss callback that closes the menu. Sign-in changes
 * reach the menu through a small observer that calls the same two show methods that set the
 * starting state. Those methods use the widgets setupView creates, so setupView has to run before
 * either of them.
 */
#include "app/account/UserMenuViewController.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/model/uikit/Palette.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/account/UserLoggedStateChanges.h"
#include "kit/core/SorvenNotificationCenter.h"

namespace sorven::account {

// Passes sign-in changes on to the menu. The menu owns it by shared pointer, while its own pointer
// back is a QPointer, which turns null when the widget is destroyed; a late notification then does
// nothing.
class UserMenuSignIns final : public UserLoggedStateChanges {
public:
    explicit UserMenuSignIns(UserMenuViewController* menu) : menu_(menu) {}
    void userLoggedIn(const User&) override {
        if (menu_) menu_->showLoggedIn();
    }
    void userLoggedOut() override {
        if (menu_) menu_->showLoggedOut();
    }

private:
    QPointer<UserMenuViewController> menu_;
};

UserMenuViewController::UserMenuViewController(UserMenuPresenter::Environment environment, bool signedIn,
                                               SorvenNotificationCenter& notificationCenter, QWidget* parent)
    : QFrame(parent, Qt::Popup), notificationCenter_(notificationCenter), signedIn_(signedIn) {
    // Empties itself when the widget is destroyed, so a dismissal that comes late never reaches a
    // deleted menu.
    QPointer<UserMenuViewController> weak(this);
    // Closing from inside a button's own signal would delete the button
    // under it: the menu closes once the click is done.
    environment.dismiss = [weak] {
        // The pointer is tested when the timer fires, not when it is set, because the menu may go
        // away in between.
        QTimer::singleShot(0, [weak] {
            if (weak) weak->close();
        });
    };
    // The environment is moved only after its dismiss is set, so the presenter gets the menu's own
    // callback in place of whatever the caller put there.
    presenter_ = std::make_unique<UserMenuPresenter>(std::move(environment));
}

UserMenuViewController::~UserMenuViewController() {
    // Null when setupView never ran: nothing was registered then.
    if (signIns_) notificationCenter_.unregisterObserver<UserLoggedStateChanges>(signIns_);
}

void UserMenuViewController::setupView() {
    setObjectName("UserMenu");
    setAccessibleName("Account Menu");
    // Qt deletes the widget once its close is accepted. The menu must therefore be made with new,
    // and a raw pointer to it is not valid after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, toQColor(Palette::background2()));
    dark.setColor(QPalette::WindowText, toQColor(Palette::foreground1()));
    dark.setColor(QPalette::ButtonText, toQColor(Palette::foreground1()));
    dark.setColor(QPalette::Button, toQColor(Palette::background2()));
    setPalette(dark);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::userMenu.margins));
    layout->setSpacing(style::userMenu.spacing);
    // Each call appends to the layout, so the order of the calls below is the order on screen.
    auto entry = [&](const char* title, const char* name) {
        auto* button = new QPushButton(title, this);
        button->setObjectName(name);
        button->setFlat(true);
        button->setStyleSheet(
            QString("text-align: left; padding: 4px 12px; color: %1;").arg(toQColor(Palette::foreground1()).name()));
        layout->addWidget(button);
        return button;
    };
    buttonLogin_ = entry("Log In", "buttonLogin");
    buttonMyAccount_ = entry("My Account", "buttonMyAccount");
    buttonResyncCalendar_ = entry("Resync Calendar", "buttonResyncCalendar");
    viewSeparator_ = new QFrame(this);
    viewSeparator_->setObjectName("viewSeparator");
    static_cast<QFrame*>(viewSeparator_)->setFrameShape(QFrame::HLine);
    layout->addWidget(viewSeparator_);
    buttonLogout_ = entry("Log Out", "buttonLogout");

    connect(buttonLogin_, &QPushButton::clicked, this, [this] { presenter_->login(); });
    connect(buttonMyAccount_, &QPushButton::clicked, this, [this] { presenter_->openMyAccount(); });
    connect(buttonResyncCalendar_, &QPushButton::clicked, this, [this] { presenter_->resyncCalendar(); });
    connect(buttonLogout_, &QPushButton::clicked, this, [this] { presenter_->logoutClicked(); });

    // signedIn_ picks only the starting set; later changes come through the observer and don't
    // touch it.
    if (signedIn_)
        showLoggedIn();
    else
        showLoggedOut();
    // Registered last, so a notification finds every button already made.
    signIns_ = std::make_shared<UserMenuSignIns>(this);
    notificationCenter_.registerObserver<UserLoggedStateChanges>(signIns_);
}

void UserMenuViewController::showLoggedIn() {
    buttonLogin_->hide();
    buttonMyAccount_->show();
    buttonResyncCalendar_->show();
    viewSeparator_->show();
    buttonLogout_->show();
    // Hidden widgets take no room in the layout, so the popup has to be fitted again after each
    // switch.
    adjustSize();
}

void UserMenuViewController::showLoggedOut() {
    buttonLogin_->show();
    buttonMyAccount_->hide();
    buttonResyncCalendar_->hide();
    viewSeparator_->hide();
    buttonLogout_->hide();
    adjustSize();
}

}  // namespace sorven::account
