// The About window: the product's name, its version line ("Version 1.2
// (345)", from BuildInfo) and three buttons: the acknowledgements (a window
// made on first use and brought back after), the maker's website and the
// release notes (both settings, AboutLinks), opened through the URL opener.
// Reads the configured build constants, so it is made after they are.
//
// GUI thread only. Made with make<>() (MakeView.h).
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <functional>

#include "app/model/uikit/Acknowledgements.h"
#include "app/model/uikit/UrlOpener.h"

namespace sorven {

class AcknowledgmentsWindow;

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    using AcknowledgementsLoader = std::function<Acknowledgements()>;

    // `opener` outlives the window. `load` reads the acknowledgements when
    // their window is first asked for (the shipped files by default).
    explicit AboutWindow(UrlOpener& opener, AcknowledgementsLoader load = &Acknowledgements::loadShipped,
                         QWidget* parent = nullptr);

    virtual void setupView();

    QLabel* textFieldAppName() const { return appName_; }
    QLabel* textFieldAppVersion() const { return appVersion_; }
    QAbstractButton* acknowledgmentsButton() const { return acknowledgments_; }
    QAbstractButton* websiteButton() const { return website_; }
    QAbstractButton* releaseNotesButton() const { return releaseNotes_; }
    // Nothing until the acknowledgements were first asked for.
    AcknowledgmentsWindow* acknowledgmentsWindow() const { return acknowledgmentsWindow_; }

    void buttonAcknowledgmentsClicked();
    void buttonVisitWebsiteClicked();
    void buttonReleaseNotesClicked();

private:
    UrlOpener& opener_;
    AcknowledgementsLoader load_;
    QLabel* appName_ = nullptr;
    QLabel* appVersion_ = nullptr;
    QAbstractButton* acknowledgments_ = nullptr;
    QAbstractButton* website_ = nullptr;
    QAbstractButton* releaseNotes_ = nullptr;
    AcknowledgmentsWindow* acknowledgmentsWindow_ = nullptr;
};

}  // namespace sorven
