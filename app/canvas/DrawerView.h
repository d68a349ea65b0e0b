// The strip the canvas panels share (cameras, screens and windows, looks):
// a horizontal collection that opens by growing to the collection's height
// plus 32 points over 0.15 s and closes by shrinking to nothing, with a
// close button that fades with it. The close button only tells the
// delegate; the panel that owns the drawer decides to close it.
//
// Whoever uses it sets the collection's height once, places the drawer,
// sets the delegate and fills the collection, then opens it. Opening and
// closing do not look at the current state: opening an open drawer runs
// the whole opening again.
//
// GUI thread only. Made with make<DrawerView>() (MakeView.h).
#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "app/uikit/CustomView.h"

class QListView;

namespace sorven {

class CustomButton;

// Every message is optional: the defaults do nothing.
class DrawerViewDelegate {
public:
    virtual ~DrawerViewDelegate() = default;
    virtual void willShowDrawer() {}
    virtual void didShowDrawer() {}
    virtual void willHideDrawer() {}
    virtual void didHideDrawer() {}
    // Spelled as the panels that answer it know it.
    virtual void buttonCloseDrawerCicked() {}
};

class DrawerView : public CustomView {
    Q_OBJECT
    Q_PROPERTY(int drawerHeight READ drawerHeight WRITE setDrawerHeight)
public:
    explicit DrawerView(QWidget* parent = nullptr);

    void buildContent();
    void setupView() override;

    // Opens the drawer. When it is open: the collection takes the keyboard
    // focus (when the drawer is still in a window), `completion` runs (also
    // when the drawer went away meanwhile), then the delegate hears
    // didShowDrawer.
    void showDrawer(std::function<void()> completion = nullptr);
    // Closes the drawer. When it is closed: the close button drops a hover
    // colour left on it (when the drawer still exists), `completion` runs,
    // then the delegate hears didHideDrawer.
    void hideDrawer(std::function<void()> completion = nullptr);
    void buttonCloseClicked();

    void setDelegate(std::weak_ptr<DrawerViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // The drawer's height: 0 closed, the collection's plus 32 open.
    int drawerHeight() const { return drawerHeight_; }
    void setDrawerHeight(int height);
    int collectionHeight() const { return collectionHeight_; }
    void setCollectionHeight(int height);

    CustomButton* buttonBackground() const { return buttonBackground_; }
    CustomButton* buttonClose() const { return buttonClose_; }
    QListView* collectionView() const { return collectionView_; }

    static constexpr int closeButtonSize = 24;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();

    CustomButton* buttonBackground_ = nullptr;
    CustomButton* buttonClose_ = nullptr;
    QListView* collectionView_ = nullptr;
    std::weak_ptr<DrawerViewDelegate> delegate_;
    int drawerHeight_ = 0;
    int collectionHeight_ = 0;
};

// The thin line between the sections of the camera and screen drawers.
class DrawerSectionsSeparator : public QWidget {
    Q_OBJECT
public:
    explicit DrawerSectionsSeparator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {17, 60}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace sorven
