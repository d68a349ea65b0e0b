// The base of the canvas toolbar's and the layer editors' expandable
// controls: a pill (`stackViewButtons`) holding the control's buttons, with
// its title and value beside it, shown only while the pointer rests on the
// control or while it is open. A disabled control (`isControlEnabled` off;
// unlike a disabled widget it still follows the pointer) shows its tooltip,
// when its host gave one, to its right in the brand colour. The control
// learns of the pointer as a TrackableView, and closes itself after the
// pointer left through `autoCollapse`, on the executor it is given.
//
// Subclasses add their buttons to the pill in `buildContent()` and answer
// the pointer, `collapse()` and enabling themselves.
//
// GUI thread only. Made with make<...>(executor) (MakeView.h).
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "app/model/canvas/AutoCollapse.h"
#include "app/uikit/TrackableView.h"

class QBoxLayout;
class QLabel;

namespace sorven {

class CustomView;
class Executor;

class ExpandableView : public TrackableView {
    Q_OBJECT
public:
    using DidExpand = std::function<void(ExpandableView*)>;

    explicit ExpandableView(Executor& executor, QWidget* parent = nullptr);

    virtual void buildContent();
    void setupView() override;

    // Shows the tooltip of a disabled control; nothing while enabled, or
    // without a container or a title.
    void showTooltip();
    // Closes the control at once, calling off a pending close.
    void collapse();
    virtual void mouseEnteredView();
    virtual void mouseExitedView();

    bool isControlEnabled() const { return isControlEnabled_; }
    virtual void setControlEnabled(bool enabled) { isControlEnabled_ = enabled; }
    bool isExpanded() const { return isExpanded_; }

    QWidget* hintSuperview() const { return hintSuperview_; }
    void setHintSuperview(QWidget* container) { hintSuperview_ = container; }
    const std::optional<QString>& tooltipTitle() const { return tooltipTitle_; }
    void setTooltipTitle(std::optional<QString> title) { tooltipTitle_ = std::move(title); }
    const std::optional<QString>& tooltipDescription() const { return tooltipDescription_; }
    void setTooltipDescription(std::optional<QString> text) { tooltipDescription_ = std::move(text); }
    void setDidExpand(DidExpand didExpand) { didExpand_ = std::move(didExpand); }

    CustomView* stackViewButtons() const { return stackViewButtons_; }
    QLabel* labelTitle() const { return labelTitle_; }
    // Absent in a control that shows no value.
    QLabel* labelSubtitle() const { return labelSubtitle_; }

    static constexpr int pillHeight = 32;

protected:
    // Whether the control shows a value under its title.
    virtual bool hasSubtitle() const { return true; }
    QBoxLayout* pillLayout() const { return pillLayout_; }

    // The control's own opening and closing moves; the base has none.
    virtual void openControl() {}
    virtual void closeControl() {}
    // A click on the control's own button: closes it when open, else tells
    // the host and opens it.
    void toggleOpen();
    // Closes the control 2.0 s from now unless something calls it off.
    void scheduleCollapse();
    void cancelCollapse() { autoCollapse_.cancel(); }

    void setExpanded(bool expanded) { isExpanded_ = expanded; }
    void setPillColor(const Color& color);
    void runDidExpand();
    // Fades the labels there are (or the title only) to `alpha` over the
    // animation time.
    void fadeLabels(double alpha, bool titleOnly = false);
    void setLabelsVisible(bool visible);

private:
    AutoCollapse autoCollapse_;
    CustomView* stackViewButtons_ = nullptr;
    QBoxLayout* pillLayout_ = nullptr;
    QWidget* labels_ = nullptr;
    QLabel* labelTitle_ = nullptr;
    QLabel* labelSubtitle_ = nullptr;
    QPointer<QWidget> hintSuperview_;
    std::optional<QString> tooltipTitle_;
    std::optional<QString> tooltipDescription_;
    DidExpand didExpand_;
    bool isExpanded_ = false;
    bool isControlEnabled_ = true;
};

}  // namespace sorven
