/*
 * Puts a collection strip in the place of the drawer's own list and routes the close button to
 * closeDrawer. buildContent has to run first, because setupView and resizeEvent use the strip
 * unchecked.
 */
#include "app/composition/StripDrawerView.h"

#include <QListView>
#include <QPointer>

#include "app/uikit/MakeView.h"

namespace sorven::composition {

namespace {

// The drawer holds its delegate weakly, through a shared object.
class CloseForwarder final : public DrawerViewDelegate {
public:
    explicit CloseForwarder(StripDrawerView* view) : view_(view) {}
    void buttonCloseDrawerCicked() override {
        if (view_) view_->closeDrawer();
    }

private:
    // Goes null with the view, so a late click on a surviving forwarder does nothing.
    QPointer<StripDrawerView> view_;
};

}  // namespace

StripDrawerView::StripDrawerView(int collectionHeight, QWidget* parent)
    : DrawerView(parent), collectionHeight_(collectionHeight) {}

void StripDrawerView::buildContent() {
    DrawerView::buildContent();
    strip_ = make<ui::CollectionStrip>(this);
    strip_->setObjectName("collectionView");
}

void StripDrawerView::setupView() {
    DrawerView::setupView();
    setCollectionHeight(collectionHeight_);
    // The member is the owner; a local pointer would let the forwarder expire on return.
    drawerForwarder_ = std::make_shared<CloseForwarder>(this);
    setDelegate(drawerForwarder_);
    // The hidden list remains as the placeholder whose geometry resizeEvent copies to the strip.
    collectionView()->hide();
    collectionView()->setFocusProxy(strip_);
}

void StripDrawerView::resizeEvent(QResizeEvent* event) {
    DrawerView::resizeEvent(event);
    strip_->setGeometry(collectionView()->geometry());
}

}  // namespace sorven::composition
