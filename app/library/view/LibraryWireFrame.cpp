/*
 * Connects the library's interactor, presenter and view, and puts the view into a window with its
 * sizes set. The view is built on the presenter and the presenter on the interactor; the link back
 * from interactor to presenter is made last.
 */
#include "app/library/view/LibraryWireFrame.h"

#include "app/uikit/MakeView.h"
#include "app/uikit/StyledWindow.h"
#include "app/uikit/WindowCloseKeys.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven::library {

LibraryHostingView* LibraryWireFrame::createModule(Environment environment,
                                                   SorvenNotificationCenter& notificationCenter) {
    auto interactor = LibraryInteractor::make(std::move(environment.interactor), notificationCenter);
    auto presenter = std::make_shared<LibraryPresenter>(std::move(environment.presenter), interactor);
    auto* view = make<LibraryHostingView>(presenter, std::move(environment.view));
    // The presenter needs the interactor to be built, so this link cannot be made earlier. By now
    // the view exists too.
    interactor->setPresenter(presenter);
    return view;
}

StyledWindow* LibraryWireFrame::makeLibraryWindow(Environment environment, SorvenNotificationCenter& notificationCenter,
                                                  QWidget* parent) {
    auto* window = make<StyledWindow>(parent);
    window->setObjectName("libraryWindow");
    window->present(createModule(std::move(environment), notificationCenter), windowTitle);
    closeWithKeys(window);
    // The sizes are the content's; the window's title area comes on top.
    const QSize titleArea(0, StyledWindow::titleAreaHeight);
    // The title area has width 0, so only the height grows: content of 600 under a title area of
    // 40 would give 640.
    window->setMinimumSize(style::toQSize(style::libraryWindow.minimumSize) + titleArea);
    window->resize(style::toQSize(style::libraryWindow.size) + titleArea);
    return window;
}

}  // namespace sorven::library
