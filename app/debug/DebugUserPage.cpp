/*
 * Fills a form from the signed-in user and two stored settings. setupView reads the current state
 * once, then registers an observer that passes sign-in and sign-out notices to userLoggedIn and
 * userLoggedOut. The settings have no such notice: refreshFlags reads them at set-up and after
 * each reset button. Most of the environment's account parts may be null, and each use checks for
 * that.
 */
#include "app/debug/DebugUserPage.h"

#include <QFormLayout>
#include <QPointer>

#include "app/debug/model/DebugTexts.h"
#include "kit/account/AuthenticationHelper.h"
#include "kit/account/UserLoggedStateChanges.h"
#include "kit/core/SorvenNotificationCenter.h"

namespace sorven::debugwindow {

// Stands between the registry and the page, so the registry holds a small shared object and not
// the widget, whose lifetime Qt's parent decides.
class DebugUserPage::Observer final : public UserLoggedStateChanges {
public:
    explicit Observer(DebugUserPage* page) : page_(page) {}
    void userLoggedIn(const User& user) override {
        if (page_) page_->userLoggedIn(user);
    }
    void userLoggedOut() override {
        if (page_) page_->userLoggedOut();
    }

private:
    // Becomes null when the page is destroyed, so a notice that comes later does nothing.
    QPointer<DebugUserPage> page_;
};

DebugUserPage::DebugUserPage(DebugEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {}

DebugUserPage::~DebugUserPage() {
    // observer_ is set only where notifications was found non-null, so testing it covers both
    // pointers.
    if (observer_) environment_.notifications->unregisterObserver<UserLoggedStateChanges>(observer_.get());
}

void DebugUserPage::setupView() {
    auto* form = new QFormLayout(this);
    // Read-only line edits rather than labels, so the text can be selected and copied. The dash
    // stands until fill replaces it.
    auto field = [&](const QString& caption, const char* name) {
        auto* edit = new QLineEdit("-", this);
        edit->setReadOnly(true);
        edit->setObjectName(name);
        form->addRow(caption, edit);
        return edit;
    };
    auto flag = [&](const QString& caption, const char* name) {
        auto* label = new QLabel("-", this);
        label->setObjectName(name);
        form->addRow(caption, label);
        return label;
    };
    textFieldName = field("Name", "textFieldName");
    textFieldEmail = field("Email", "textFieldEmail");
    textFieldId = field("ID", "textFieldId");
    textFieldCalendarConnected = flag("Calendar connected", "textFieldCalendarConnected");
    textFieldShouldShowLibraryNotification = flag("Show library notice", "textFieldShouldShowLibraryNotification");
    textFieldAlreadyLaunchedCurrentVersion = flag("Launched this version", "textFieldAlreadyLaunchedCurrentVersion");
    auto* resetNotice = new QPushButton("Reset Library Notice", this);
    auto* resetLaunch = new QPushButton("Reset Launched Version", this);
    buttonSignOut = new QPushButton("Sign Out", this);
    buttonSignOut->setObjectName("buttonSignOut");
    form->addRow(resetNotice);
    form->addRow(resetLaunch);
    form->addRow(buttonSignOut);
    connect(resetNotice, &QPushButton::clicked, this, &DebugUserPage::buttonResetShouldShowLibraryNotificationClicked);
    connect(resetLaunch, &QPushButton::clicked, this, &DebugUserPage::buttonAlreadyLaunchedCurrentVersionClicked);
    connect(buttonSignOut, &QPushButton::clicked, this, &DebugUserPage::buttonSignOutClicked);

    const auto* auth = environment_.authentication;
    // Without an authentication helper the page looks as it does when signed out: dashes in the
    // user fields and no sign-out button.
    if (auth && auth->user())
        fill(*auth->user());
    else
        buttonSignOut->hide();
    refreshFlags();
    if (environment_.notifications) {
        // Registered last, when the widgets that a notice writes to exist.
        observer_ = std::make_shared<Observer>(this);
        environment_.notifications->registerObserver<UserLoggedStateChanges>(observer_);
    }
}

// Changes only the text colour in a copy of the label's palette, leaving its other colours as they
// were.
void DebugUserPage::showFlag(QLabel& label, bool on) {
    label.setText(on ? "true" : "false");
    QPalette palette = label.palette();
    // Plain green and red, not the style's softer ones.
    palette.setColor(QPalette::WindowText, on ? QColor(0, 255, 0) : QColor(255, 0, 0));
    label.setPalette(palette);
}

// Covers just the values that belong to the user; the two first-run flags come from settings and
// are left to refreshFlags.
void DebugUserPage::fill(const User& user) {
    textFieldName->setText(QString::fromStdString(user.name));
    textFieldEmail->setText(QString::fromStdString(user.email));
    textFieldId->setText(QString::fromStdString(user.id));
    showFlag(*textFieldCalendarConnected, user.settings.isCalendarConnected());
}

void DebugUserPage::refreshFlags() {
    // No setting object and a setting with nothing stored both end as nullopt, so the comparison
    // has one case for "no version known".
    const auto stored = environment_.lastLaunchedVersion ? environment_.lastLaunchedVersion->wrappedValue()
                                                         : std::optional<std::string>();
    showFlag(*textFieldAlreadyLaunchedCurrentVersion,
             alreadyLaunchedCurrentVersion(stored, environment_.currentVersion));
    // A missing setting, or one never written, shows as false.
    const bool notice = environment_.shouldShowLibraryNotification &&
                        environment_.shouldShowLibraryNotification->wrappedValue().value_or(false);
    showFlag(*textFieldShouldShowLibraryNotification, notice);
}

void DebugUserPage::buttonResetShouldShowLibraryNotificationClicked() {
    // Writes true instead of clearing the value, because an empty setting would read as false in
    // refreshFlags.
    if (environment_.shouldShowLibraryNotification) environment_.shouldShowLibraryNotification->setWrappedValue(true);
    refreshFlags();
}

void DebugUserPage::buttonAlreadyLaunchedCurrentVersionClicked() {
    // Clears the stored version, so the flag is worked out again from nullopt and the current
    // version.
    if (environment_.lastLaunchedVersion) environment_.lastLaunchedVersion->setWrappedValue(std::nullopt);
    refreshFlags();
}

void DebugUserPage::buttonSignOutClicked() {
    // Leaves the fields alone: they are cleared when the sign-out notice reaches userLoggedOut,
    // the same path as for a sign-out started elsewhere.
    if (environment_.authentication) environment_.authentication->logout();
}

void DebugUserPage::userLoggedIn(const User& user) {
    fill(user);
    buttonSignOut->show();
}

void DebugUserPage::userLoggedOut() {
    for (QLineEdit* field : {textFieldName, textFieldEmail, textFieldId}) field->setText("-");
    textFieldCalendarConnected->setText("-");
    // Goes back to the page's palette, or the dash would keep the green or red that showFlag gave
    // the last value. The two first-run flags stay, since they do not depend on the user.
    textFieldCalendarConnected->setPalette(palette());
    buttonSignOut->hide();
}

}  // namespace sorven::debugwindow
