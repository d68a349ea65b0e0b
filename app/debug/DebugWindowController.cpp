/*
 * Builds a window with a tab bar over nine debug pages, all made from the same environment.
 * setupView has to run before the window is first shown, because showEvent uses tabs_, which is
 * null until then. After that showWindow can be called repeatedly; it makes no new pages.
 */
#include "app/debug/DebugWindowController.h"

#include <QTabBar>
#include <QVBoxLayout>

#include "app/debug/DebugAPIPage.h"
#include "app/debug/DebugCapturePage.h"
#include "app/debug/DebugDALPage.h"
#include "app/debug/DebugDecoderPage.h"
#include "app/debug/DebugLogPage.h"
#include "app/debug/DebugNetworkingPage.h"
#include "app/debug/DebugTimingsPage.h"
#include "app/debug/DebugUserPage.h"
#include "app/debug/DebugVideoPipelinePage.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/WindowCloseKeys.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven::debugwindow {

// Qt::Window gives it a window of its own even when it has a parent.
DebugWindowController::DebugWindowController(DebugEnvironment environment, QWidget* parent)
    : QWidget(parent, Qt::Window), environment_(std::move(environment)) {}

void DebugWindowController::setupView() {
    setWindowTitle(title);
    setObjectName("DebugWindowController");
    closeWithKeys(this);
    resize(style::toQSize(style::debugWindow.size));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::flush));
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    // The tabs take the keyboard, so the arrows step through the pages.
    tabs_->tabBar()->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(tabs_);

    // The page class is deduced from the member passed in, so each call makes the matching page
    // and stores it in that member. The label doubles as object name, accessible name and tab
    // text, so changing it changes all three.
    auto add = [&]<class Page>(Page*& page, const QString& label, const QString& icon) {
        page = make<Page>(environment_, tabs_);
        page->setObjectName(label);
        page->setAccessibleName(label);
        tabs_->addTab(page, QIcon::fromTheme(icon), label);
    };
    // The order of these calls is the order of the tabs.
    add(timings_, "FPS", "view-refresh");
    add(videoPipeline_, "VideoPipeline", "applications-graphics");
    add(networking_, "Networking", "network-wired");
    add(dal_, "DAL", "camera-web");
    add(decoder_, "Decoder", "cpu");
    add(logs_, "Logs", "dialog-warning");
    add(capture_, "Capture", "camera-photo");
    add(account_, "Account", "user-info");
    add(api_, "API", "text-x-generic");
}

void DebugWindowController::showWindow() {
    // show() alone does nothing for a window that is already visible but covered, hence the two
    // calls after it.
    show();
    raise();
    activateWindow();
}

// Focus returns to the tab bar at each showing, so the arrow keys work there at once.
void DebugWindowController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    tabs_->tabBar()->setFocus();
}

}  // namespace sorven::debugwindow
