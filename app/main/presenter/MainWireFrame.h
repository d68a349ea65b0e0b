// Assembles the main screen module around its view: the presenter, then
// the interactor (which registers its hot keys and starts following the
// phone and the cameras before it knows its presenter), then the links:
// the view owns the presenter, the presenter the interactor and the
// wire-frame, the interactor holds the presenter weakly and the presenter
// the view. Last, the view loads, which runs the presenter's viewDidLoad.
//
// Main loop.
#pragma once

#include <memory>

#include "app/main/presenter/MainInteractor.h"
#include "app/main/presenter/MainPresenter.h"
#include "app/main/presenter/MainWireFrameProtocol.h"

namespace sorven::mainscreen {

class MainWireFrame final : public MainWireFrameProtocol {
public:
    struct Environment {
        MainPresenter::Environment presenter;
        MainInteractor::Environment interactor;
    };

    // Returns the presenter the view now owns.
    static std::shared_ptr<MainPresenter> createModule(const std::shared_ptr<MainViewProtocol>& view,
                                                       Environment environment);
};

}  // namespace sorven::mainscreen
