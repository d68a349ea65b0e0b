// The focus-aware field and the styled window, in a real (offscreen)
// window that takes the keyboard focus.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "app/model/uikit/Palette.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/StyledWindow.h"
#include "app/uikit/TextFieldFocusAware.h"

namespace sorven {
namespace {

// The table below runs as one continuous session, so the order of its steps matters: each starts
// from the focus state the last one left.
TEST(TextFieldFocusAware, SendsOneTrueOnFocusAndOneFalseWhenEditingEnds) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = make<TextFieldFocusAware>();
    auto* other = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus is parked on the other field before the subscription, so whatever activating the
    // window did to the field under test is not counted.
    other->setFocus();

    std::vector<bool> sent;
    auto subscription = field->isFirstResponderSubject().sink([&](bool value) { sent.push_back(value); });
    // `sent` is the whole history up to and including the step, not what the step adds. Typing
    // therefore repeats {true}, and the last row equals the one before it: Return has already
    // ended the editing, and leaving must not send a second false.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<bool> sent;
    };
    const Step steps[] = {
        {"click into it", [&] { QTest::mouseClick(field, Qt::LeftButton); }, {true}},
        {"type", [&] { QTest::keyClicks(field, "abc"); }, {true}},
        {"tab out", [&] { QTest::keyClick(field, Qt::Key_Tab); }, {true, false}},
        {"focus again", [&] { field->setFocus(); }, {true, false, true}},
        {"return", [&] { QTest::keyClick(field, Qt::Key_Return); }, {true, false, true, false}},
        {"then leave", [&] { other->setFocus(); }, {true, false, true, false}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Lets queued events run before the history is compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(sent, step.sent);
        EXPECT_EQ(field->isFirstResponder(), step.sent.back() && std::string(step.what) != "then leave");
    }
}

// With Qt::NoFocus a click gives the field no keyboard focus, so the count must stay at zero.
TEST(TextFieldFocusAware, AFieldThatTakesNoFocusSendsNothing) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = make<TextFieldFocusAware>();
    field->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(field);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int sent = 0;
    auto subscription = field->isFirstResponderSubject().sink([&](bool) { ++sent; });
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_EQ(sent, 0);
    EXPECT_FALSE(field->isFirstResponder());
}

TEST(StyledWindow, IsDarkWithItsOwnTitleWhateverTheDesktopThemeAndIsAWindowToAssistiveTechnology) {
    const QPalette before = QApplication::palette();
    QPalette light = before;
    // The light palette is set before the window is made, so a window that took its background
    // from the application would show white in the samples below.
    light.setColor(QPalette::Window, Qt::white);
    QApplication::setPalette(light);
    std::unique_ptr<StyledWindow> window(make<StyledWindow>());
    auto* content = new QWidget;
    window->present(content, "Keyboard Shortcuts");
    window->resize(320, 200);
    EXPECT_EQ(window->windowTitle(), "Keyboard Shortcuts");
    EXPECT_EQ(window->labelWindowTitle()->text(), "Keyboard Shortcuts");
    EXPECT_EQ(window->labelWindowTitle()->palette().color(QPalette::WindowText), toQColor(Palette::foreground2()));
    EXPECT_EQ(content->parentWidget(), window.get());
    const QImage image = window->grab().toImage();
    // Two points near corners and one on the left edge, all inside the 320 by 200 window.
    for (const QPoint p : {QPoint(2, 2), QPoint(2, 100), QPoint(318, 198)})
        EXPECT_EQ(image.pixelColor(p).rgb(), toQColor(Palette::background1()).rgb()) << p.x() << "," << p.y();
    // Only EXPECT checks stand between the change and this line, so a failed one still gets here
    // and the next test finds the old palette.
    QApplication::setPalette(before);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Window);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Keyboard Shortcuts");
}

}  // namespace
}  // namespace sorven
