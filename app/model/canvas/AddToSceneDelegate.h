// The four choices of the add-to-scene menu an empty scene shows on the
// canvas. Main loop.
#pragma once

namespace sorven {

class AddToSceneDelegate {
public:
    virtual ~AddToSceneDelegate() = default;
    virtual void didClickAddToSceneCamera() = 0;
    virtual void didClickAddToSceneScreen() = 0;
    virtual void didClickAddToSceneImage() = 0;
    virtual void didClickAddToSceneText() = 0;
};

}  // namespace sorven
