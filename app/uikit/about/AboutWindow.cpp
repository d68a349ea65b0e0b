/*
 * The constructor only keeps the opener and the loader; setupView() builds the labels and buttons,
 * which are null until then. Each button's click runs one of the public click methods, so calling
 * such a method does the same as a click. Two of them pass an address to the opener, and the third
 * makes the acknowledgements window once and then reuses it.
 */
#include "app/uikit/about/AboutWindow.h"

#include <QVBoxLayout>
#include <algorithm>

#include "app/model/uikit/AboutLinks.h"
#include "app/model/uikit/AboutVersion.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/ScreenFit.h"
#include "app/uikit/WindowCloseKeys.h"
#include "app/uikit/about/AcknowledgmentsWindow.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/core/Constants.h"

namespace sorven {

AboutWindow::AboutWindow(UrlOpener& opener, AcknowledgementsLoader load, QWidget* parent)
    : QWidget(parent, Qt::Window), opener_(opener), load_(std::move(load)) {}

void AboutWindow::setupView() {
    const QString product = QString::fromStdString(Constants::conditionalConstants().ProductName);
    setWindowTitle(tr("About %1").arg(product));
    closeWithKeys(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::aboutWindow.margins));
    layout->setSpacing(style::aboutWindow.spacing);

    appName_ = new QLabel(product, this);
    QFont title = appName_->font();
    title.setPointSizeF(style::aboutWindow.titlePointSize);
    title.setBold(true);
    appName_->setFont(title);
    appName_->setAlignment(Qt::AlignCenter);
    layout->addWidget(appName_);

    appVersion_ = new QLabel(QString::fromStdString(AboutVersion::current()), this);
    appVersion_->setAlignment(Qt::AlignCenter);
    appVersion_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(appVersion_);
    layout->addSpacing(style::aboutWindow.buttonsSpacing);

    // Used only within setupView(), so capturing by reference is enough; the connection keeps its
    // own copy of `action`.
    auto addButton = [&](const QString& text, bool primary, void (AboutWindow::*action)()) {
        auto* button = make<CustomButton>(this);
        button->setText(text);
        button->setBackgroundColor(primary ? Palette::brand1() : Palette::secondaryButtonBackground());
        button->setCornerRadius(style::aboutWindow.buttonCornerRadius);
        // The text must be set before this, as the size hint depends on it. A long translation
        // widens its button: with a minimum of 160, a hint of 190 gives 190 and a hint of 120
        // gives 160.
        button->setFixedSize(std::max(style::aboutWindow.buttonMinimumWidth, button->sizeHint().width()),
                             style::aboutWindow.buttonHeight);
        connect(button, &QAbstractButton::clicked, this, action);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        return button;
    };
    acknowledgments_ = addButton(tr("Acknowledgments"), false, &AboutWindow::buttonAcknowledgmentsClicked);
    website_ = addButton(tr("Visit Website"), true, &AboutWindow::buttonVisitWebsiteClicked);
    releaseNotes_ = addButton(tr("Release Notes"), false, &AboutWindow::buttonReleaseNotesClicked);
    // Comes last because the hint counts what the layout holds by now; a row added later would not
    // enlarge the window.
    setFixedSize(sizeHint());
}

void AboutWindow::buttonAcknowledgmentsClicked() {
    // The loader runs on the first call only, and an empty loader gives an empty list. The new
    // window is this one's child and is destroyed with it.
    if (!acknowledgmentsWindow_)
        acknowledgmentsWindow_ = make<AcknowledgmentsWindow>(load_ ? load_() : Acknowledgements(), this);
    showOver(acknowledgmentsWindow_, this);
}

void AboutWindow::buttonVisitWebsiteClicked() { opener_.open(AboutLinks::website()); }

void AboutWindow::buttonReleaseNotesClicked() { opener_.open(AboutLinks::releaseNotes()); }

}  // namespace sorven
