/*
 * Builds the presenter and the interactor for a caller's view, links the three and lets the view
 * load.
 */
#include "app/main/presenter/MainWireFrame.h"

#include "kit/platform/Check.h"

namespace sorven::mainscreen {

std::shared_ptr<MainPresenter> MainWireFrame::createModule(const std::shared_ptr<MainViewProtocol>& view,
                                                           Environment environment) {
    SORVEN_CHECK(view);
    auto presenter = std::make_shared<MainPresenter>(std::move(environment.presenter));
    auto interactor = MainInteractor::make(std::move(environment.interactor));
    auto wireFrame = std::make_shared<MainWireFrame>();
    view->setPresenter(presenter);
    presenter->setView(view);
    presenter->setWireFrame(std::move(wireFrame));
    presenter->setInteractor(interactor);
    interactor->setPresenter(presenter);
    // Comes after the links, so viewDidLoad, called from within it, already finds the view, the
    // interactor and the wire-frame.
    view->loadView();
    return presenter;
}

}  // namespace sorven::mainscreen
