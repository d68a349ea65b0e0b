#include "app/library/view/LibraryWireFrame.h"

#include "app/uikit/MakeView.h"
#include "app/uikit/StyledWindow.h"

namespace sorven::library {

LibraryHostingView* LibraryWireFrame::createModule(Environment environment) {
    auto interactor = LibraryInteractor::make(std::move(environment.interactor));
    auto presenter = std::make_shared<LibraryPresenter>(std::move(environment.presenter), interactor);
    auto* view = make<LibraryHostingView>(presenter, std::move(environment.view));
    interactor->setPresenter(presenter);
    return view;
}

StyledWindow* LibraryWireFrame::makeLibraryWindow(Environment environment, QWidget* parent) {
    auto* window = make<StyledWindow>(parent);
    window->setObjectName("libraryWindow");
    window->present(createModule(std::move(environment)), windowTitle);
    window->setMinimumSize(400, 300 + StyledWindow::titleAreaHeight);
    window->resize(1200, 700 + StyledWindow::titleAreaHeight);
    return window;
}

}  // namespace sorven::library
