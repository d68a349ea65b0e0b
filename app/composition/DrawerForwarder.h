// Hands a drawer's messages (close button, shown, hidden) to the Qt view
// that owns the drawer, which the drawer can only hold weakly through a
// shared object. Does nothing once that view is gone.
#pragma once

#include <QPointer>
#include <functional>

#include "app/main/view/canvas/DrawerView.h"

namespace sorven::composition {

class DrawerForwarder final : public DrawerViewDelegate {
public:
    explicit DrawerForwarder(std::function<void()> closeClicked) : closeClicked_(std::move(closeClicked)) {}
    void buttonCloseDrawerCicked() override {
        if (closeClicked_) closeClicked_();
    }

private:
    std::function<void()> closeClicked_;
};

}  // namespace sorven::composition
