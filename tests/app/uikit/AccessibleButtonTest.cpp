// Custom-painted clickable widgets as assistive tools meet them: a button
// under the widget's accessible name, whose press action clicks as the
// pointer does, and nothing of the kind for a widget not presented so; and
// a popup's entries, found among the application's windows while it shows.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "app/uikit/AccessibleButton.h"
#include "app/uikit/HintableButton.h"
#include "app/uikit/MakeView.h"

namespace sorven {
namespace {

// Presses and releases reaching `watched` (a strip's tile, whose clicks its
// strip takes through an event filter), with where they landed.
class ClickWatcher : public QObject {
public:
    struct Seen {
        QEvent::Type type;
        QPoint at;
    };
    std::vector<Seen> seen;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
            seen.push_back({event->type(), static_cast<QMouseEvent*>(event)->position().toPoint()});
        return false;
    }
};

void press(QWidget* widget) {
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(widget);
    ASSERT_TRUE(button && button->actionInterface());
    ASSERT_TRUE(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

TEST(AccessibleButton, TheCanvasToolbarButtonIsAButtonOfItsNameAndItsPressClicksIt) {
    std::unique_ptr<QWidget> window(new QWidget);
    auto* button = make<HintableButton>(window.get());
    button->setAccessibleName("Camera");
    button->setGeometry(0, 0, 36, 36);
    auto* plain = new QWidget(window.get());
    plain->setAccessibleName("Backdrop");
    window->show();
    QSignalSpy clicks(button, &HintableButton::buttonClicked);

    QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->role(), QAccessible::Button);
    EXPECT_EQ(reading->text(QAccessible::Name), "Camera");
    EXPECT_NE(QAccessible::queryAccessibleInterface(plain)->role(), QAccessible::Button);

    press(button);
    EXPECT_EQ(clicks.count(), 1);
    button->setEnabled(false);
    press(button);
    EXPECT_EQ(clicks.count(), 1) << "a disabled button took the press";
}

TEST(AccessibleButton, ATilesPressReachesItThroughTheChildUnderItsMiddle) {
    std::unique_ptr<QWidget> window(new QWidget);
    window->resize(400, 300);
    auto* tile = new QWidget(window.get());
    presentAsButton(tile);
    tile->setAccessibleName("Scene");
    tile->setGeometry(10, 10, 130, 98);
    // The title, under the middle, takes no click of its own.
    auto* title = new QLabel("Studio A", tile);
    title->setGeometry(0, 30, 130, 40);
    ClickWatcher watcher;
    tile->installEventFilter(&watcher);
    window->show();

    EXPECT_EQ(QAccessible::queryAccessibleInterface(tile)->role(), QAccessible::Button);
    press(tile);
    ASSERT_EQ(watcher.seen.size(), 2u);
    EXPECT_EQ(watcher.seen[0].type, QEvent::MouseButtonPress);
    EXPECT_EQ(watcher.seen[1].type, QEvent::MouseButtonRelease);
    // In the tile's own coordinates, once the press came up from the title.
    EXPECT_EQ(watcher.seen[0].at, tile->rect().center());
}

TEST(AccessiblePopups, APopupThatShowsIsAWindowOfTheApplication) {
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_TRUE(application);
    const auto popupShown = [&](const QWidget& popup) {
        for (int i = 0; i < application->childCount(); ++i)
            if (application->child(i) && application->child(i)->object() == &popup) return i;
        return -1;
    };
    QFrame popup(nullptr, Qt::Popup);
    popup.setAccessibleName("Account Menu");
    auto* entry = new QPushButton("Log In", &popup);
    (new QVBoxLayout(&popup))->addWidget(entry);
    EXPECT_EQ(popupShown(popup), -1);

    popup.show();
    const int index = popupShown(popup);
    ASSERT_GE(index, 0);
    QAccessibleInterface* shown = application->child(index);
    EXPECT_EQ(application->indexOfChild(shown), index);
    EXPECT_EQ(shown->text(QAccessible::Name), "Account Menu");
    ASSERT_EQ(shown->childCount(), 1);
    EXPECT_EQ(shown->child(0)->text(QAccessible::Name), "Log In");

    popup.hide();
    EXPECT_EQ(popupShown(popup), -1);
}

}  // namespace
}  // namespace sorven
