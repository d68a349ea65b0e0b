/*
 * Opens and closes a strip by animating its own height over content that keeps its full size. The
 * animation drives the drawerHeight property: setDrawerHeight() fixes the widget's height, the
 * resize that follows reaches placeContent(), and that lays the children out from
 * collectionHeight_, not from the current height. buildContent() has to come before setupView(),
 * the first resize and whatever else touches the children. The delegate hears of an opening or
 * closing before it starts and again after it ends.
 */
#include "app/canvas/DrawerView.h"

#include <QCoreApplication>
#include <QListView>
#include <QPainter>

#include "app/canvas/CanvasIcons.h"
#include "app/model/canvas/CanvasControlTiming.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/WidgetServices.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

DrawerView::DrawerView(QWidget* parent) : CustomView(parent) {}

void DrawerView::buildContent() {
    // A button serves as the backdrop: with no highlight, a plain arrow cursor, no keyboard focus
    // and no click handler here, it does not act like one.
    buttonBackground_ = make<CustomButton>(this);
    buttonBackground_->setBackgroundColor(Palette::background2());
    buttonBackground_->setCornerRadius(style::drawer.cornerRadius);
    buttonBackground_->setShouldHighlightOnClick(false);
    buttonBackground_->setCursor(Qt::ArrowCursor);
    buttonBackground_->setFocusPolicy(Qt::NoFocus);

    collectionView_ = new QListView(this);
    collectionView_->setFlow(QListView::LeftToRight);
    collectionView_->setWrapping(false);
    collectionView_->setFrameShape(QFrame::NoFrame);
    collectionView_->setSpacing(style::drawer.itemSpacing);
    collectionView_->setAttribute(Qt::WA_TranslucentBackground);
    collectionView_->viewport()->setAutoFillBackground(false);
    collectionView_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    QPalette text = collectionView_->palette();
    text.setColor(QPalette::Text, toQColor(Palette::foreground1()));
    collectionView_->setPalette(text);

    buttonClose_ = make<CustomButton>(this);
    buttonClose_->setObjectName("buttonCloseDrawer");
    buttonClose_->setAccessibleName("Close drawer");
    buttonClose_->setFixedSize(closeButtonSize, closeButtonSize);
    buttonClose_->setIcon(canvasIcon("Icon-Close-Drawer"));
    buttonClose_->setIconSize(QSize(14, 14));
    buttonClose_->setCornerRadius(closeButtonSize / 2.0);
    buttonClose_->setBackgroundColor(Palette::hintableButtonBackground());
    buttonClose_->setMouseOverColor(Palette::brand2());
    connect(buttonClose_, &QAbstractButton::clicked, this, [this] { buttonCloseClicked(); });
}

void DrawerView::setupView() {
    CustomView::setupView();
    // The collection still scrolls (wheel, keys), without a visible bar.
    collectionView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    collectionView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDrawerHeight(0);
    setViewAlpha(buttonClose_, 0);
    buttonClose_->hide();
    buttonBackground_->hide();
}

void DrawerView::setDrawerHeight(int height) {
    drawerHeight_ = std::max(0, height);
    setFixedHeight(drawerHeight_);
}

// Moves the content only: an open drawer keeps its height until showDrawer() next animates to the
// new one.
void DrawerView::setCollectionHeight(int height) {
    collectionHeight_ = std::max(0, height);
    placeContent();
}

void DrawerView::resizeEvent(QResizeEvent* event) {
    CustomView::resizeEvent(event);
    placeContent();
}

void DrawerView::placeContent() {
    // Laid out for the open drawer and anchored at the top, so a closing
    // drawer cuts its content off rather than squeezing it.
    const int inset = static_cast<int>(canvas::drawerInset);
    // With the extra 32, a collection of 100 gives 132, the same sum showDrawer() animates to; the
    // two must stay equal, or the backdrop would end short of the open drawer or run past it.
    const int open = collectionHeight_ + static_cast<int>(canvas::drawerExtraHeight);
    buttonBackground_->setGeometry(0, 0, width(), open);
    buttonClose_->move(width() - inset / 2 - closeButtonSize, inset / 2);
    // Ends half an inset left of the close button; a drawer narrower than the insets and the
    // button gives a width of 0, not a negative one.
    collectionView_->setGeometry(inset, inset, std::max(0, width() - 2 * inset - closeButtonSize), collectionHeight_);
    buttonBackground_->lower();
}

void DrawerView::showDrawer(std::function<void()> completion) {
    // Told first, so a delegate that sets the collection's height here still changes the target
    // computed below.
    if (auto delegate = delegate_.lock()) delegate->willShowDrawer();
    const double seconds = canvas::drawerAnimationSeconds;
    buttonBackground_->show();
    animateAlpha(buttonClose_, 1, seconds, {.unhideFirst = true});
    QPointer<DrawerView> weak(this);
    auto& animator = WidgetServices::current().animator();
    // The callback can outlive the drawer, so it holds a guarded pointer and its own copy of the
    // weak delegate instead of reading members; a delegate set during the animation is not the one
    // told at the end.
    animator.animate(this, "drawerHeight", collectionHeight_ + static_cast<int>(canvas::drawerExtraHeight), seconds,
                     QEasingCurve::InOutQuad, [weak, delegate = delegate_, completion = std::move(completion)] {
                         if (weak && weak->parentWidget()) weak->collectionView_->setFocus(Qt::OtherFocusReason);
                         if (completion) completion();
                         if (auto listener = delegate.lock()) listener->didShowDrawer();
                     });
}

void DrawerView::hideDrawer(std::function<void()> completion) {
    if (auto delegate = delegate_.lock()) delegate->willHideDrawer();
    const double seconds = canvas::drawerAnimationSeconds;
    // The backdrop goes at once, while the height shrinks and the close button fades over the same
    // time.
    buttonBackground_->hide();
    animateAlpha(buttonClose_, 0, seconds, {.hideWhenDone = true});
    QPointer<DrawerView> weak(this);
    auto& animator = WidgetServices::current().animator();
    animator.animate(this, "drawerHeight", 0, seconds, QEasingCurve::InOutQuad,
                     [weak, delegate = delegate_, completion = std::move(completion)] {
                         if (weak && weak->buttonClose_->isHovered()) {
                             // The pointer may have rested on it when it went: its hover
                             // colour must not greet the next opening.
                             QEvent leave(QEvent::Leave);
                             // Delivered before sendEvent() returns, so the event can live on the
                             // stack.
                             QCoreApplication::sendEvent(weak->buttonClose_, &leave);
                         }
                         if (completion) completion();
                         if (auto listener = delegate.lock()) listener->didHideDrawer();
                     });
}

void DrawerView::buttonCloseClicked() {
    if (auto delegate = delegate_.lock()) delegate->buttonCloseDrawerCicked();
}

DrawerSectionsSeparator::DrawerSectionsSeparator(QWidget* parent) : QWidget(parent) {}

// At the hinted 17 by 60 the line sits at x 8 and runs from y 10 for 40, leaving 10 free above and
// below.
void DrawerSectionsSeparator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int x = width() / 2;
    painter.fillRect(QRect(x, height() / 6, 1, height() * 2 / 3), toQColor(Palette::foreground2()));
}

}  // namespace sorven
