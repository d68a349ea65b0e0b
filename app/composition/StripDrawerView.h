// A canvas drawer whose content is a CollectionStrip, standing where the
// drawer's own list would be (and taking the keyboard for it); its close
// button calls `closeDrawer`. The camera and filter drawers build on it.
//
// GUI thread only. Made with make<…>() (MakeView.h).
#pragma once

#include <memory>

#include "app/canvas/DrawerView.h"
#include "app/composition/CollectionStrip.h"

namespace sorven::composition {

class StripDrawerView : public DrawerView {
    Q_OBJECT
public:
    explicit StripDrawerView(int collectionHeight, QWidget* parent = nullptr);

    void buildContent();
    void setupView() override;
    // The close button was clicked.
    virtual void closeDrawer() = 0;

    ui::CollectionStrip* strip() const { return strip_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int collectionHeight_;
    std::shared_ptr<DrawerViewDelegate> drawerForwarder_;
    ui::CollectionStrip* strip_ = nullptr;
};

}  // namespace sorven::composition
