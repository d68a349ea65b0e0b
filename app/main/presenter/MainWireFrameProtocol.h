// The main screen module's assembly: builds the presenter and the
// interactor around a view, links them (the view owns the presenter, the
// presenter the interactor; the links back are weak) and loads the view.
// The wire-frame keeps nothing; MainWireFrame::createModule is the one way
// the module is made.
#pragma once

namespace sorven::mainscreen {

class MainWireFrameProtocol {
public:
    virtual ~MainWireFrameProtocol() = default;
};

}  // namespace sorven::mainscreen
