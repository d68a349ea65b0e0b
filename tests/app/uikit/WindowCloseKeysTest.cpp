// A secondary window closes with Ctrl+W from anywhere in it, and with Escape
// when nothing inside it used the key, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "app/uikit/WindowCloseKeys.h"

namespace sorven {
namespace {

// A field that keeps Escape for itself, as one cancelling an edit does.
class EscapeKeeper final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    int escapes = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // QLineEdit handles all other keys, so typing and Ctrl+W behave as in the plain field.
        if (event->key() != Qt::Key_Escape) return QLineEdit::keyPressEvent(event);
        ++escapes;
        // An accepted key event does not travel on to the parent, so the window does not get this
        // Escape.
        event->accept();
    }
};

struct Window {
    Window() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field = new QLineEdit(&window));
        layout->addWidget(keeper = new EscapeKeeper(&window));
        closeWithKeys(&window);
    }
    // Called again for each case: a window closed by the case before is only hidden and opens
    // anew.
    void show(QWidget* focus) {
        window.show();
        // A widget gets the real keyboard focus only in the active window.
        QApplication::setActiveWindow(&window);
        focus->setFocus();
    }
    // Held by value, so closing must hide the window and not delete it.
    QWidget window{nullptr, Qt::Window};
    QLineEdit* field = nullptr;
    EscapeKeeper* keeper = nullptr;
};

TEST(WindowCloseKeys, CtrlWClosesFromAnyFieldAndEscapeOnlyWhereNothingUsedIt) {
    Window w;
    struct Case {
        const char* what;
        bool onKeeper;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    const Case cases[] = {
        {"Ctrl+W in a plain field", false, Qt::Key_W, Qt::ControlModifier, true},
        {"Ctrl+W in a field that keeps Escape", true, Qt::Key_W, Qt::ControlModifier, true},
        {"Escape in a plain field", false, Qt::Key_Escape, Qt::NoModifier, true},
        {"Escape in a field that uses it", true, Qt::Key_Escape, Qt::NoModifier, false},
        {"W alone is typed", false, Qt::Key_W, Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* focus = c.onKeeper ? static_cast<QWidget*>(w.keeper) : w.field;
        w.show(focus);
        ASSERT_TRUE(w.window.isVisible());
        QTest::keyClick(focus, c.key, c.modifiers);
        EXPECT_EQ(!w.window.isVisible(), c.closes);
    }
    // Exactly one Escape was sent to this field, and the Ctrl+W sent there is not counted.
    EXPECT_EQ(w.keeper->escapes, 1);
    // The text is kept across the cases, so this also shows that Ctrl+W typed nothing and that the
    // plain W arrived once.
    EXPECT_EQ(w.field->text(), "w");
}

}  // namespace
}  // namespace sorven
