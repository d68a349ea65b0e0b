// The user menu: a popup under the title bar's user item. Signed out it
// offers "Log In"; signed in "My Account", "Resync Calendar", a separator
// and "Log Out" instead (the resync asks the account service for the
// signed-in user's calendar, so it has nothing to ask for anyone else). It
// follows sign-in and sign-out while open; every entry closes it.
//
// GUI thread only.
#pragma once

#include <QFrame>
#include <memory>

#include "app/account/presenter/UserMenuPresenter.h"

class QPushButton;

namespace sorven {
class SorvenNotificationCenter;
}

namespace sorven::account {

class UserMenuViewController : public QFrame {
    Q_OBJECT
public:
    // Follows the sign-ins `notificationCenter` tells of; it outlives the menu.
    UserMenuViewController(UserMenuPresenter::Environment environment, bool signedIn,
                           SorvenNotificationCenter& notificationCenter, QWidget* parent = nullptr);
    ~UserMenuViewController() override;
    void setupView();

    void showLoggedIn();
    void showLoggedOut();

    QPushButton* buttonLogin() const { return buttonLogin_; }
    QPushButton* buttonMyAccount() const { return buttonMyAccount_; }
    QWidget* viewSeparator() const { return viewSeparator_; }
    QPushButton* buttonLogout() const { return buttonLogout_; }
    QPushButton* buttonResyncCalendar() const { return buttonResyncCalendar_; }

private:
    std::unique_ptr<UserMenuPresenter> presenter_;
    SorvenNotificationCenter& notificationCenter_;
    std::shared_ptr<class UserMenuSignIns> signIns_;
    bool signedIn_;
    QPushButton* buttonLogin_ = nullptr;
    QPushButton* buttonMyAccount_ = nullptr;
    QWidget* viewSeparator_ = nullptr;
    QPushButton* buttonLogout_ = nullptr;
    QPushButton* buttonResyncCalendar_ = nullptr;
};

}  // namespace sorven::account
