// What the main interactor asks of the presenter when a global hot key is
// pressed or the phone asks for another scene. The interactor holds the
// presenter weakly. Main loop.
#pragma once

namespace sorven::mainscreen {

class MainInteractorOutputProtocol {
public:
    virtual ~MainInteractorOutputProtocol() = default;
    virtual void selectScene(int index) = 0;
    virtual void selectNextScene() = 0;
    virtual void selectPreviousScene() = 0;
};

}  // namespace sorven::mainscreen
