// The account page: the signed-in user's name, email, id and calendar
// link, two first-run flags ("true" in pure green, "false" in pure red)
// with a reset for each, and signing out. Follows sign-in and sign-out, as
// the environment's registry tells of them, from the moment it is set up.
// GUI thread (the sign-in notices arrive on the main loop).
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "app/debug/DebugEnvironment.h"
#include "kit/account/User.h"

namespace sorven::debugwindow {

class DebugUserPage : public QWidget {
    Q_OBJECT

public:
    explicit DebugUserPage(DebugEnvironment environment, QWidget* parent = nullptr);
    ~DebugUserPage() override;
    void setupView();

    QLineEdit* textFieldName = nullptr;
    QLineEdit* textFieldEmail = nullptr;
    QLineEdit* textFieldId = nullptr;
    QLabel* textFieldCalendarConnected = nullptr;
    QLabel* textFieldShouldShowLibraryNotification = nullptr;
    QLabel* textFieldAlreadyLaunchedCurrentVersion = nullptr;
    QPushButton* buttonSignOut = nullptr;

    void buttonResetShouldShowLibraryNotificationClicked();
    void buttonAlreadyLaunchedCurrentVersionClicked();
    void buttonSignOutClicked();

    void userLoggedIn(const User& user);
    void userLoggedOut();

    static void showFlag(QLabel& label, bool on);

private:
    class Observer;

    void fill(const User& user);
    void refreshFlags();

    DebugEnvironment environment_;
    std::shared_ptr<Observer> observer_;
};

}  // namespace sorven::debugwindow
