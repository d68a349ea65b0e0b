/*
 * Lays out the pill and the labels beside it, and supplies the opening, closing, fading and
 * tooltip steps that the controls combine. buildContent() creates the widgets and has to run
 * before setupView(), which styles them and connects the pointer signals. A click on a control's
 * button can go through toggleOpen(), and the timer and collapse() both end in closeControl(), so
 * a subclass puts its closing moves there. The expanded flag is changed by the subclasses through
 * setExpanded(), not by the base.
 */
#include "app/canvas/ExpandableView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/model/canvas/CanvasControlTiming.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomView.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/WidgetServices.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

ExpandableView::ExpandableView(Executor& executor, QWidget* parent) : TrackableView(parent), autoCollapse_(executor) {}

void ExpandableView::buildContent() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(style::toQMargins(style::flush));
    row->setSpacing(style::expandable.spacing);

    stackViewButtons_ = make<CustomView>();
    stackViewButtons_->setFixedHeight(pillHeight);
    pillLayout_ = new QHBoxLayout(stackViewButtons_);
    pillLayout_->setContentsMargins(style::toQMargins(style::flush));
    pillLayout_->setSpacing(style::noSpacing);
    // Keeps the pill at the size its layout asks for. Hidden widgets take no room in a layout, so
    // the pill grows and shrinks as a subclass shows or hides its parts.
    pillLayout_->setSizeConstraint(QLayout::SetFixedSize);
    row->addWidget(stackViewButtons_, 0, Qt::AlignVCenter);

    // The labels' shadow sits on their column: a view holds one effect, and
    // each label's own is its alpha.
    labels_ = new QWidget;
    // Set on the column so that both labels inherit the text colour.
    QPalette text = labels_->palette();
    text.setColor(QPalette::WindowText, toQColor(Palette::foreground1()));
    labels_->setPalette(text);
    auto* column = new QVBoxLayout(labels_);
    column->setContentsMargins(style::toQMargins(style::flush));
    column->setSpacing(style::noSpacing);
    labelTitle_ = new QLabel;
    QFont titleFont = labelTitle_->font();
    titleFont.setPixelSize(style::expandable.titlePixelSize);
    titleFont.setWeight(QFont::DemiBold);
    labelTitle_->setFont(titleFont);
    column->addWidget(labelTitle_);
    // Asked here and not in the constructor, where a virtual call wouldn't reach the subclass's
    // answer. Without a subtitle labelSubtitle_ stays null, and the methods below test for that.
    if (hasSubtitle()) {
        labelSubtitle_ = new QLabel;
        QFont subtitleFont = labelSubtitle_->font();
        subtitleFont.setPixelSize(style::expandable.subtitlePixelSize);
        labelSubtitle_->setFont(subtitleFont);
        column->addWidget(labelSubtitle_);
    }
    row->addWidget(labels_, 0, Qt::AlignVCenter);
    // Takes up the spare width, keeping the pill and labels together at the start of the row.
    row->addStretch(1);
}

void ExpandableView::setupView() {
    TrackableView::setupView();
    stackViewButtons_->setBackgroundColor(Palette::hintableButtonBackground());
    stackViewButtons_->setCornerRadius(pillHeight / 2.0);
    stackViewButtons_->applyStyle();
    // The labels start transparent, not hidden, so they keep their place in the row and fading
    // them doesn't move anything.
    setViewAlpha(labelTitle_, 0);
    if (labelSubtitle_) setViewAlpha(labelSubtitle_, 0);
    addShadow(labels_, Color(0.0, 0.0, 0.0, 1.0), 5, QPointF(0, 0));
    // The signal of the base class and the virtual method here share a name. The lambda calls the
    // virtual one, so a subclass's override answers the pointer.
    connect(this, &TrackableView::mouseEnteredView, this, [this] { mouseEnteredView(); });
    connect(this, &TrackableView::mouseExitedView, this, [this] { mouseExitedView(); });
}

void ExpandableView::showTooltip() {
    if (isControlEnabled_) return;
    // hintSuperview_ is a QPointer and turns null when the container is destroyed, so a host's
    // deleted container ends here too.
    if (!hintSuperview_ || !tooltipTitle_) return;
    WidgetServices::current().tooltips().show(*tooltipTitle_, tooltipDescription_, std::nullopt,
                                              canvas::disabledTooltipDistance, this, hintSuperview_,
                                              QStringLiteral("right"), Palette::brand2());
}

void ExpandableView::mouseEnteredView() { showTooltip(); }

void ExpandableView::mouseExitedView() { WidgetServices::current().tooltips().hide(); }

void ExpandableView::collapse() {
    autoCollapse_.cancel();
    closeControl();
}

void ExpandableView::toggleOpen() {
    // A close still pending from an earlier pointer exit would otherwise shut the control soon
    // after this click opened it.
    autoCollapse_.cancel();
    if (isExpanded_) {
        closeControl();
        return;
    }
    // Told before opening: if the host collapses its controls in this call, this one included,
    // openControl() still leaves it open.
    runDidExpand();
    openControl();
}

void ExpandableView::scheduleCollapse() {
    autoCollapse_.schedule([this] { closeControl(); });
}

void ExpandableView::setPillColor(const Color& color) {
    stackViewButtons_->setBackgroundColor(color);
    stackViewButtons_->applyStyle();
}

void ExpandableView::runDidExpand() {
    if (didExpand_) didExpand_(this);
}

void ExpandableView::fadeLabels(double alpha, bool titleOnly) {
    animateAlpha(labelTitle_, alpha, canvas::expandableAnimationSeconds);
    if (labelSubtitle_ && !titleOnly) animateAlpha(labelSubtitle_, alpha, canvas::expandableAnimationSeconds);
}

// Independent of the alpha set by fadeLabels(): a hidden label stays unseen even when a pointer
// entry fades it to 1, which is how disabled controls keep their labels away.
void ExpandableView::setLabelsVisible(bool visible) {
    labelTitle_->setVisible(visible);
    if (labelSubtitle_) labelSubtitle_->setVisible(visible);
}

}  // namespace sorven
