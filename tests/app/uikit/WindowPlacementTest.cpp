// Where windows go, without a toolkit: the main window stays on its screen
// when the timeline area grows it, and a dialog opens over its window
// without covering another dialog's buttons; the button a dialog's
// keyboard starts on.
#include <gtest/gtest.h>

#include "app/model/uikit/DialogButton.h"
#include "app/model/uikit/Palette.h"
#include "app/model/uikit/WindowPlacement.h"

namespace sorven {
namespace {

// A 1280 x 720 screen whose top 24 pixels are the desktop's panel.
const Rect screen = Rect::make(0, 24, 1280, 696);
const Size<double> minimum{640, 480};

TEST(WindowPlacement, AGrowingWindowMovesUpBeforeItShrinksAndNeverLeavesTheScreen) {
    struct Case {
        const char* what;
        Rect frame;
        double growth;
        Rect placed;
    };
    const Case cases[] = {
        {"room below: grows down, top edge kept", Rect::make(100, 50, 1024, 500), 76, Rect::make(100, 50, 1024, 576)},
        {"at the bottom: moves up by what is missing", Rect::make(100, 200, 1024, 500), 76,
         Rect::make(100, 144, 1024, 576)},
        {"as tall as the screen: the window keeps its height", Rect::make(0, 24, 1024, 696), 76,
         Rect::make(0, 24, 1024, 696)},
        {"shrinking keeps the top edge", Rect::make(100, 144, 1024, 576), -76, Rect::make(100, 144, 1024, 500)},
        {"too tall from the start: cut to the screen", Rect::make(0, 0, 1024, 768), 0, Rect::make(0, 24, 1024, 696)},
        {"off to the right and below: moved back", Rect::make(900, 600, 1024, 500), 0, Rect::make(256, 220, 1024, 500)},
        {"wider than the screen: as wide as it", Rect::make(-50, 100, 1400, 500), 0, Rect::make(0, 100, 1280, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WindowPlacement::grown(c.frame, c.growth, screen, minimum), c.placed);
    }
    // A screen smaller than the window's minimum: the title bar stays on it.
    const Rect tiny = Rect::make(0, 0, 800, 400);
    EXPECT_EQ(WindowPlacement::fitted(Rect::make(300, 300, 700, 600), tiny, minimum), Rect::make(100, 0, 700, 480));
}

TEST(WindowPlacement, ADialogIsCentredOverItsWindowAndKeepsClearOfAnOpenDialog) {
    const Rect main = Rect::make(100, 50, 1000, 600);
    const Size<double> size{300, 160};
    // Alone: centred over its window.
    const Rect alone = WindowPlacement::dialogFrame(main, size, screen, {});
    EXPECT_EQ(alone, Rect::make(450, 270, 300, 160));
    // Over a dialog already in that place: below it, clear of it.
    const WindowPlacement::OpenDialog question{alone, Rect::make(470, 380, 260, 32)};
    const Rect second = WindowPlacement::dialogFrame(main, size, screen, {question});
    EXPECT_EQ(second, Rect::make(450, 430 + WindowPlacement::dialogGap, 300, 160));
    // A window over its host's own corner of the screen: centred, then kept on the screen.
    EXPECT_EQ(WindowPlacement::dialogFrame(Rect::make(1240, 0, 40, 40), size, screen, {}),
              Rect::make(980, 24, 300, 160));
    // A dialog as tall as the screen leaves no clear place: it still keeps
    // off the open dialog's buttons.
    const Size<double> tall{300, 600};
    const Rect covering = WindowPlacement::dialogFrame(main, tall, screen, {question});
    const Rect& buttons = question.buttons;
    const bool coversButtons = covering.minX() < buttons.maxX() && buttons.minX() < covering.maxX() &&
                               covering.minY() < buttons.maxY() && buttons.minY() < covering.maxY();
    EXPECT_FALSE(coversButtons) << covering.minX() << "," << covering.minY();
}

TEST(WindowPlacement, AFirstWindowIsCentredOnTheAreaAndFitsItFrameIncluded) {
    struct Case {
        const char* what;
        Rect available;
        Size<double> preferred;
        Rect placed;
    };
    const Case cases[] = {
        {"room to spare: centred, not in a corner",
         Rect::make(0, 0, 1920, 1080),
         {1032, 808},
         Rect::make(444, 136, 1032, 808)},
        {"taller than a 720 screen under its panel: as tall as the area, title bar on it",
         screen,
         {1032, 808},
         Rect::make(124, 24, 1032, 696)},
        {"a second screen to the right",
         Rect::make(1920, 0, 1280, 1024),
         {1032, 808},
         Rect::make(2044, 108, 1032, 808)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WindowPlacement::firstFrame(c.preferred, c.available, minimum), c.placed);
    }
    // A screen smaller than the minimum: the corner, and the title bar, stay on it.
    const Rect placed = WindowPlacement::firstFrame({1032, 808}, Rect::make(0, 0, 600, 400), minimum);
    EXPECT_EQ(placed.minX(), 0);
    EXPECT_EQ(placed.minY(), 0);
    EXPECT_EQ(placed.size, minimum);
}

TEST(WindowPlacement, AWindowOfTheApplicationOpensOverTheMainWindowFittedAndClearOfAnOpenOne) {
    const Rect main = Rect::make(124, 24, 1032, 696);
    // The library, taller than the area: cut to it, over the main window.
    const Rect library = WindowPlacement::windowFrame(main, {1202, 753}, {402, 353}, screen, {});
    EXPECT_EQ(library, Rect::make(39, 24, 1202, 696));
    // About, alone: centred over the main window.
    const Rect about = WindowPlacement::windowFrame(main, {402, 326}, {402, 326}, screen, {});
    EXPECT_EQ(about, Rect::make(439, 209, 402, 326));
    // Debug while About is open on a screen with room: clear of it, still
    // on the screen.
    const Rect wide = Rect::make(0, 0, 1920, 1080);
    const Rect centredMain = Rect::make(444, 136, 1032, 808);
    const Rect open = WindowPlacement::windowFrame(centredMain, {402, 326}, {402, 326}, wide, {});
    const Rect debug = WindowPlacement::windowFrame(centredMain, {700, 546}, {300, 200}, wide, {{open, Rect{}}});
    EXPECT_TRUE(debug.maxX() <= open.minX() || debug.minX() >= open.maxX() || debug.maxY() <= open.minY() ||
                debug.minY() >= open.maxY())
        << debug.minX() << "," << debug.minY();
    EXPECT_EQ(WindowPlacement::fitted(debug, wide, {700, 546}), debug) << "off the screen";
}

TEST(DialogButton, TheKeyboardStartsOnThePrimaryButtonElseOnCancelNeverOnAPlainOne) {
    const DialogButton plain{"Quit", nullptr, DialogButton::Role::normal({}, {})};
    const DialogButton other{"Open Library", nullptr, DialogButton::Role::normal({}, {})};
    EXPECT_EQ(DialogButton::defaultIndex({plain, DialogButton::cancel()}), 1u);
    EXPECT_EQ(DialogButton::defaultIndex({other, DialogButton::ok()}), 1u);
    EXPECT_EQ(DialogButton::defaultIndex({DialogButton::ok(), DialogButton::cancel()}), 0u);
    EXPECT_EQ(DialogButton::defaultIndex({plain, other}), std::nullopt);
    const DialogButton lose{"Yes", nullptr, DialogButton::Role::destructivePrimary()};
    EXPECT_EQ(DialogButton::defaultIndex({DialogButton::cancel(), lose}), 0u);
    EXPECT_EQ(DialogButton::defaultIndex({}), std::nullopt);
}

TEST(DialogButton, TheButtonTheKeyboardStartsOnLooksLikeTheDefault) {
    const DialogButton lose{"Yes", nullptr, DialogButton::Role::destructivePrimary()};
    const std::vector<DialogButton> destructive{DialogButton::cancel(), lose};
    EXPECT_EQ(DialogButton::look(destructive, 0).background, Palette::brand1());
    EXPECT_EQ(DialogButton::look(destructive, 1).background, Palette::destructive());
    const std::vector<DialogButton> plain{DialogButton::cancel(), DialogButton::ok()};
    EXPECT_EQ(DialogButton::look(plain, 0).background, Palette::secondaryButtonBackground());
    EXPECT_EQ(DialogButton::look(plain, 1).background, Palette::brand1());
    const DialogButton other{"Open Library", nullptr, DialogButton::Role::normal(Color(0, 0, 0, 1), Color(1, 1, 1, 1))};
    EXPECT_EQ(DialogButton::look({other, DialogButton::ok()}, 0).borderWidth, 1);
    EXPECT_EQ(DialogButton::look({other, DialogButton::ok()}, 0).border, Color(1, 1, 1, 1));
}

}  // namespace
}  // namespace sorven
