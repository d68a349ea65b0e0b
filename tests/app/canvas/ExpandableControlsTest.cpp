// The expandable controls offscreen, with the auto-collapse on a virtual
// clock and the fades instant: what each shows, what it reports and when
// it closes by itself.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/canvas/ExpandableConfirm.h"
#include "app/canvas/ExpandableDelete.h"
#include "app/canvas/ExpandablePicker.h"
#include "app/canvas/ExpandableSlider.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/CustomSlider.h"
#include "app/uikit/CustomView.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/WidgetServices.h"
#include "kit/platform/VirtualExecutor.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using T = ExpandableButtonType;

// Sets up controls that share one window and one virtual clock. With the fades instant, looks can
// be checked right after a click, and the clock has to be advanced only for the automatic close.
// Callbacks append to events, which lets a test check their order as well as their number.
class ExpandableControlsTest : public testing::Test {
protected:
    void SetUp() override {
        // The animator belongs to the current services and not to this fixture, so the setting
        // reaches beyond one test and TearDown has to undo it.
        WidgetServices::current().animator().setInstant(true);
        window.resize(900, 300);
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so a tooltip left by a failed check is
        // hidden while the window still exists.
        WidgetServices::current().tooltips().hide();
        WidgetServices::current().animator().setInstant(false);
    }

    // Creates a control as a child of the window, which deletes it, so tests must not delete the
    // returned pointer. Every control starts at the same spot; a test that hovers over two has to
    // move one away.
    template <class Control>
    Control* control() {
        auto* view = make<Control>(clock, &window);
        view->move(20, 20);
        return view;
    }

    // The options keep the order given here, so buttons()[0] is slow, [1] medium and [2] fast
    // throughout the tests. A reported option is logged under its raw name.
    ExpandablePicker* speedPicker() {
        auto* picker = control<ExpandablePicker>();
        picker->setup({.title = "Speed",
                       .types = {T::autoFramingSpeedSlow, T::autoFramingSpeedMedium, T::autoFramingSpeedFast},
                       .didExpand = [this](ExpandableView*) { events.push_back("didExpand"); },
                       .valueDidChange = [this](T type) { events.push_back(std::string(rawValue(type))); }});
        return picker;
    }

    // Reads each option's own hidden flag. isVisible would be false for all of them here, because
    // most tests never show the window.
    static std::vector<bool> shown(const ExpandablePicker* picker) {
        std::vector<bool> visible;
        for (const ExpandableButton* option : picker->buttons()) visible.push_back(!option->isHidden());
        return visible;
    }
    // Needs a control that has a subtitle. The delete control returns null for it, so this helper
    // must not be used there.
    static std::string subtitle(const ExpandableView* view) { return view->labelSubtitle()->text().toStdString(); }
    // The background behind the buttons tells the state: the hintable colour when closed, the
    // brand colour when open, and the destructive colour for an open delete control.
    static Color pill(const ExpandableView* view) { return view->stackViewButtons()->backgroundColor(); }

    QWidget window;
    VirtualExecutor clock;
    std::vector<std::string> events;
};

TEST_F(ExpandableControlsTest, ASetUpPickerShowsItsFirstOptionClosedAndReportsNothing) {
    ExpandablePicker* picker = speedPicker();
    EXPECT_EQ(shown(picker), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(picker->selectedButtonType(), T::autoFramingSpeedSlow);
    EXPECT_EQ(subtitle(picker), "Slow");
    EXPECT_EQ(picker->labelTitle()->text(), "Speed");
    EXPECT_FALSE(picker->isExpanded());
    // A closed picker's labels keep their text and only fade to alpha 0, which is why the subtitle
    // can be read above although it cannot be seen.
    EXPECT_EQ(viewAlpha(picker->labelTitle()), 0);
    EXPECT_EQ(viewAlpha(picker->labelSubtitle()), 0);
    EXPECT_EQ(pill(picker), Palette::hintableButtonBackground());
    EXPECT_TRUE(events.empty());
}

TEST_F(ExpandableControlsTest, ClicksOpenThePickerSelectPaintAndReportEveryOption) {
    ExpandablePicker* picker = speedPicker();
    // The click on the closed picker opens it and reports the option it showed.
    picker->buttons()[0]->button()->click();
    EXPECT_EQ(events, (std::vector<std::string>{"didExpand", "autoFramingSpeedSlow"}));
    EXPECT_TRUE(picker->isExpanded());
    EXPECT_EQ(shown(picker), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(pill(picker), Palette::brand2());
    EXPECT_EQ(viewAlpha(picker->labelTitle()), 1);

    events.clear();
    picker->buttons()[2]->button()->click();
    EXPECT_EQ(events, std::vector<std::string>{"autoFramingSpeedFast"});
    EXPECT_EQ(picker->selectedButtonType(), T::autoFramingSpeedFast);
    EXPECT_EQ(picker->buttons()[2]->backgroundColor(), ExpandablePicker::highlightColor());
    // The selected option is painted twice, with the highlight on the option and a black of alpha
    // 0.2 on the button inside it. The others must be fully transparent, the first one included,
    // which was selected until this click.
    EXPECT_EQ(picker->buttons()[2]->button()->backgroundColor(), Color(0.0, 0.0, 0.0, 0.2));
    EXPECT_EQ(picker->buttons()[0]->backgroundColor(), Color(0.0, 0.0, 0.0, 0.0));
    EXPECT_EQ(picker->buttons()[1]->backgroundColor(), Color(0.0, 0.0, 0.0, 0.0));
    EXPECT_TRUE(picker->isExpanded());
}

TEST_F(ExpandableControlsTest, TheOpenPickerClosesTwoSecondsAfterThePointerLeaves) {
    ExpandablePicker* picker = speedPicker();
    picker->mouseEnteredView();
    picker->buttons()[0]->button()->click();
    picker->buttons()[1]->button()->click();

    picker->mouseExitedView();
    // One millisecond short of two seconds it must still be open; the next step lands exactly on
    // 2000 ms.
    clock.advance(1999ms);
    EXPECT_TRUE(picker->isExpanded());
    clock.advance(1ms);
    EXPECT_FALSE(picker->isExpanded());
    // Once closed, the picker shows the option chosen last, not the first one.
    EXPECT_EQ(shown(picker), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(viewAlpha(picker->labelTitle()), 0);
    EXPECT_EQ(viewAlpha(picker->labelSubtitle()), 0);
    EXPECT_EQ(pill(picker), Palette::hintableButtonBackground());
    EXPECT_EQ(picker->buttons()[1]->backgroundColor(), Color(0.0, 0.0, 0.0, 0.0));
}

TEST_F(ExpandableControlsTest, AReopenedPickerOutlivesTheTimerOfAnEarlierExit) {
    ExpandablePicker* picker = speedPicker();
    picker->buttons()[0]->button()->click();
    picker->mouseExitedView();  // closes at 2.0 s
    clock.advance(500ms);
    picker->mouseEnteredView();  // calls it off
    // The clock now stands 2.5 s after the exit, past the 2.0 s at which the earlier request would
    // have closed the picker.
    clock.advance(2s);
    EXPECT_TRUE(picker->isExpanded());

    // Closed by the host, opened again, and left twice: only the last exit counts.
    picker->collapse();
    picker->buttons()[0]->button()->click();
    picker->mouseExitedView();  // would close at 2.0 s
    clock.advance(1s);
    picker->mouseExitedView();  // closes at 3.0 s
    // Now 2.5 s after the first exit and 1.5 s after the second. The first deadline has passed
    // without effect; the remaining 500 ms complete the second exit's two seconds.
    clock.advance(1500ms);
    EXPECT_TRUE(picker->isExpanded());
    clock.advance(500ms);
    EXPECT_FALSE(picker->isExpanded());
}

TEST_F(ExpandableControlsTest, AOneOptionPickerClosesAtOnceAndHoveringPreviewsTitles) {
    auto* single = control<ExpandablePicker>();
    // No callbacks are given, so the click below also shows that opening works without them.
    single->setup({.title = "Replace", .types = {T::imageReplace}});
    single->buttons()[0]->button()->click();
    EXPECT_TRUE(single->isExpanded());
    // The clock is not advanced before the next check: with a single option the picker closes
    // within this very call.
    single->mouseExitedView();
    EXPECT_FALSE(single->isExpanded());

    ExpandablePicker* picker = speedPicker();
    picker->buttons()[0]->button()->click();
    picker->expandableButtonMouseEntered(picker->buttons()[2]);
    EXPECT_EQ(subtitle(picker), "Fast");
    // Leaving an option does not restore the subtitle. Only leaving the whole control brings back
    // the selected title, and it does so at once, without waiting for the automatic close.
    picker->expandableButtonMouseExited(picker->buttons()[2]);
    EXPECT_EQ(subtitle(picker), "Fast");
    picker->mouseExitedView();
    EXPECT_EQ(subtitle(picker), "Slow");
}

TEST_F(ExpandableControlsTest, SelectShowsAnOptionWithoutReportingIt) {
    ExpandablePicker* picker = speedPicker();
    picker->select(T::autoFramingSpeedMedium);
    EXPECT_EQ(shown(picker), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(subtitle(picker), "Medium");

    // An option the picker lacks: nothing shows, the subtitle stays.
    picker->select(T::orderFront);
    EXPECT_EQ(shown(picker), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(subtitle(picker), "Medium");

    // Selecting an option the picker does have brings it back after the unknown one left nothing
    // showing.
    picker->select(T::autoFramingSpeedSlow);
    picker->buttons()[0]->button()->click();
    events.clear();
    picker->select(T::autoFramingSpeedFast);
    EXPECT_TRUE(picker->isExpanded());
    // Selecting from code leaves an open picker open but narrows it to the new option, whereas a
    // click keeps all three in view.
    EXPECT_EQ(shown(picker), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(events.empty());
}

TEST_F(ExpandableControlsTest, ADisabledControlDimsAndExplainsItselfOnHover) {
    ExpandablePicker* picker = speedPicker();
    auto* slider = control<ExpandableSlider>();
    // Moved down so that it does not lie on top of the picker.
    slider->move(20, 120);
    slider->setup(
        {.title = "Zoom", .labelFormatter = SliderLabelFormatter::scale(), .value = 1, .minValue = 1, .maxValue = 3});
    window.show();
    // Named as their titles name them on screen.
    EXPECT_EQ(slider->accessibleName(), "Zoom");
    EXPECT_FALSE(picker->accessibleName().isEmpty());
    // Both controls go through the same steps by way of their common base class, so hints and
    // disabling must not depend on the kind of control.
    for (ExpandableView* view : std::initializer_list<ExpandableView*>{picker, slider}) {
        view->setHintSuperview(&window);
        view->setTooltipTitle(QStringLiteral("Auto Framing"));
        view->setTooltipDescription(QStringLiteral("Needs a capable GPU"));

        view->mouseEnteredView();
        EXPECT_EQ(WidgetServices::current().tooltips().tooltip(), nullptr) << "enabled controls show none";
        view->mouseExitedView();

        view->setControlEnabled(false);
        EXPECT_EQ(viewAlpha(view), 0.3);
        EXPECT_TRUE(view->labelTitle()->isHidden());
        EXPECT_TRUE(view->labelSubtitle()->isHidden());
        view->mouseEnteredView();
        QWidget* tooltip = WidgetServices::current().tooltips().tooltip();
        // Stops the test on null, since the lines below dereference the tooltip.
        ASSERT_NE(tooltip, nullptr);
        // To the right, pulled 206 points back over the control, and no
        // further than the window's edge: it is read whole.
        const QRect anchor(view->mapTo(&window, QPoint(0, 0)), view->size());
        // QRect::right() is the last column inside the rectangle, hence the 1 added to get the
        // edge. A control at x 20 and 56 wide ends at 76, and 76 - 206 is negative, so the tooltip
        // starts at 0. With a width of 300 it would start at 114.
        EXPECT_EQ(tooltip->x(), std::max(0, anchor.right() + 1 - 206));
        EXPECT_TRUE(window.rect().contains(tooltip->geometry()));
        view->mouseExitedView();
        EXPECT_EQ(WidgetServices::current().tooltips().tooltip(), nullptr);

        // The description stays set, so it is the title alone that decides whether a tooltip
        // appears.
        view->setTooltipTitle(std::nullopt);
        view->mouseEnteredView();
        EXPECT_EQ(WidgetServices::current().tooltips().tooltip(), nullptr) << "no title, no tooltip";
        view->mouseExitedView();

        view->setControlEnabled(true);
        EXPECT_EQ(viewAlpha(view), 1.0);
        EXPECT_FALSE(view->labelTitle()->isHidden());
    }
    // Disabling has to reach the inner buttons as well, every option of the picker included, and
    // enabling has to bring them back.
    picker->setControlEnabled(false);
    slider->setControlEnabled(false);
    for (const ExpandableButton* option : picker->buttons()) EXPECT_FALSE(option->button()->isEnabled());
    EXPECT_FALSE(slider->button()->isEnabled());
    slider->setControlEnabled(true);
    EXPECT_TRUE(slider->button()->isEnabled());
}

TEST_F(ExpandableControlsTest, TheSliderWritesItsValueAndReportsOnlyTheUsersMoves) {
    auto* slider = control<ExpandableSlider>();
    std::vector<double> reported;
    slider->setup({.title = "Opacity",
                   .labelFormatter = SliderLabelFormatter::percent(),
                   .didExpand = [this](ExpandableView*) { events.push_back("didExpand"); },
                   .value = 37.9,
                   .minValue = 0,
                   .maxValue = 100,
                   .valueDidChange = [&](double v) { reported.push_back(v); }});
    EXPECT_EQ(subtitle(slider), "37%");
    // Setting the value from code rewrites the subtitle but must not come back through
    // valueDidChange.
    slider->setValue(100);
    EXPECT_EQ(subtitle(slider), "100%");
    EXPECT_TRUE(reported.empty());

    // Moving the inner slider stands for the user's move. It counts in whole steps, which are
    // mapped onto the range: a quarter of the steps on 0 to 100 gives 25.
    slider->slider()->setValue(ExpandableSlider::steps / 4);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_DOUBLE_EQ(reported[0], 25);
    EXPECT_EQ(subtitle(slider), "25%");

    auto* scale = control<ExpandableSlider>();
    scale->setup({.title = "Scale",
                  .labelFormatter = SliderLabelFormatter::scale(),
                  .value = 1.3,
                  .minValue = 0.5,
                  .maxValue = 3});
    EXPECT_EQ(subtitle(scale), "1.3x");
    scale->setValue(1);
    EXPECT_EQ(subtitle(scale), "1.0x");

    // Its button opens and closes it; the open slider closes 2.0 s after the pointer left.
    slider->button()->click();
    EXPECT_EQ(events, std::vector<std::string>{"didExpand"});
    EXPECT_TRUE(slider->isExpanded());
    EXPECT_FALSE(slider->sliderArea()->isHidden());
    EXPECT_EQ(pill(slider), Palette::brand2());
    slider->button()->click();
    EXPECT_FALSE(slider->isExpanded());
    EXPECT_TRUE(slider->sliderArea()->isHidden());
    slider->button()->click();
    slider->mouseExitedView();
    clock.advance(1s);
    slider->slider()->setValue(ExpandableSlider::steps / 2);  // moving it calls the close off
    // Five seconds go well past the old deadline, which shows that a move cancels the close and
    // does not merely postpone it. Only the next exit starts a new wait.
    clock.advance(5s);
    EXPECT_TRUE(slider->isExpanded());
    slider->mouseExitedView();
    clock.advance(2s);
    EXPECT_FALSE(slider->isExpanded());
    EXPECT_EQ(pill(slider), Palette::hintableButtonBackground());
}

TEST_F(ExpandableControlsTest, DeleteAsksAndStaysOpenConfirmReportsEveryClick) {
    auto* remove = control<ExpandableDelete>();
    std::vector<bool> answers;
    remove->setValueDidChange([&](bool confirmed) { answers.push_back(confirmed); });
    // This control has no subtitle label at all, so code that handles every kind of control must
    // allow for null.
    EXPECT_EQ(remove->labelSubtitle(), nullptr);
    EXPECT_TRUE(remove->viewConfirm()->isHidden());

    remove->button()->click();
    EXPECT_TRUE(remove->isExpanded());
    EXPECT_FALSE(remove->viewConfirm()->isHidden());
    EXPECT_EQ(pill(remove), Palette::destructive());
    remove->buttonConfirm()->click();
    remove->buttonCancel()->click();
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    // Neither answer closes the control, and both are reported, true for confirm and false for
    // cancel. It closes when the pointer leaves or the host collapses it.
    EXPECT_TRUE(remove->isExpanded());

    remove->mouseExitedView();
    clock.advance(2s);
    EXPECT_FALSE(remove->isExpanded());
    EXPECT_TRUE(remove->viewConfirm()->isHidden());
    EXPECT_EQ(pill(remove), Palette::hintableButtonBackground());

    auto* confirm = control<ExpandableConfirm>();
    confirm->setDidExpand([this](ExpandableView*) { events.push_back("didExpand"); });
    confirm->setValueDidChange([this] { events.push_back("confirmed"); });
    confirm->button()->click();
    confirm->button()->click();
    // Each click reports didExpand first and the confirmation second, although this control never
    // opens. A host must not take didExpand as proof that isExpanded is true.
    EXPECT_EQ(events, (std::vector<std::string>{"didExpand", "confirmed", "didExpand", "confirmed"}));
    EXPECT_FALSE(confirm->isExpanded());
}

TEST_F(ExpandableControlsTest, ACollapseFromTheHostClosesAtOnceAndCallsOffThePendingClose) {
    ExpandablePicker* picker = speedPicker();
    picker->buttons()[0]->button()->click();
    picker->mouseExitedView();
    picker->collapse();
    EXPECT_FALSE(picker->isExpanded());
    picker->buttons()[0]->button()->click();
    // Without the cancelling, the close requested by the exit would come due within these five
    // seconds and shut the reopened picker. The reopening had no exit of its own, so nothing else
    // is pending.
    clock.advance(5s);
    EXPECT_TRUE(picker->isExpanded());

    // The base control has nothing to close.
    auto* plain = control<ExpandableView>();
    plain->collapse();
    EXPECT_FALSE(plain->isExpanded());
}

}  // namespace
}  // namespace sorven
