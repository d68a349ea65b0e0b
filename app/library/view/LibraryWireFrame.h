// Builds the library screen module (interactor, presenter, hosting view,
// linked in that order) and the window that holds it. The window owns the
// module: closing and deleting it ends the interactor's subscriptions.
//
// GUI thread only.
#pragma once

#include <QWidget>

#include "app/library/presenter/LibraryInteractor.h"
#include "app/library/presenter/LibraryPresenter.h"
#include "app/library/view/LibraryHostingView.h"

namespace sorven {
class SorvenNotificationCenter;
class StyledWindow;
}  // namespace sorven

namespace sorven::library {

class LibraryWireFrame {
public:
    static constexpr const char* windowTitle = "Library";

    struct Environment {
        LibraryInteractor::Environment interactor;
        LibraryPresenter::Environment presenter;
        LibraryHostingView::Environment view;
    };

    // The interactor follows the sign-ins `notificationCenter` tells of; it
    // outlives the module.
    static LibraryHostingView* createModule(Environment environment, SorvenNotificationCenter& notificationCenter);
    // The module in a new, not yet shown window.
    static StyledWindow* makeLibraryWindow(Environment environment, SorvenNotificationCenter& notificationCenter,
                                           QWidget* parent = nullptr);
};

}  // namespace sorven::library
