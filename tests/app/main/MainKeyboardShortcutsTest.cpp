// The main window's shortcut decision, headless: key, modifiers, timeline
// state, open panels and focus in; taken or passed, and which action, out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/main/presenter/MainKeyboardShortcuts.h"

namespace sorven::mainscreen {
namespace {

constexpr KeyModifiers none{};
constexpr KeyModifiers ctrl{.ctrl = true};
constexpr KeyModifiers ctrlShift{.ctrl = true, .shift = true};
constexpr KeyModifiers ctrlMeta{.ctrl = true, .meta = true};
constexpr KeyModifiers meta{.meta = true};
constexpr KeyModifiers shift{.shift = true};

ShortcutKeyPress character(KeyModifiers modifiers, char32_t c) { return {modifiers, ShortcutKey::other, c}; }
ShortcutKeyPress named(KeyModifiers modifiers, ShortcutKey key) { return {modifiers, key, 0}; }

// The main window's canvas has the focus, live, presenter set, nothing open.
ShortcutContext inMainWindow(const std::function<void(ShortcutContext&)>& change = {}) {
    ShortcutContext context;
    context.focus = ShortcutFocus::mainWindow;
    if (change) change(context);
    return context;
}

const auto recording = [](ShortcutContext& c) { c.live = false; };
const auto noPresenter = [](ShortcutContext& c) { c.hasPresenter = false; };

ShortcutDecision passes() { return {}; }
ShortcutDecision consumesOnly() { return {true, ShortcutAction::none}; }
ShortcutDecision does(ShortcutAction action) { return {true, action}; }
ShortcutDecision selects(int index) { return {true, ShortcutAction::selectScene, index}; }

struct Case {
    std::string name;
    ShortcutKeyPress press;
    ShortcutContext context;
    ShortcutDecision expected;
};

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const ShortcutDecision got = decideShortcut(c.press, c.context);
        EXPECT_EQ(got.consumed, c.expected.consumed) << c.name;
        EXPECT_EQ(got.action, c.expected.action) << c.name;
        EXPECT_EQ(got.sceneIndex, c.expected.sceneIndex) << c.name;
    }
}

TEST(MainKeyboardShortcutsTest, CtrlShiftShortcutsActWhereverTheFocusIsAndConsumeEvenWhenTheirConditionFails) {
    const auto anotherWindow = [](ShortcutContext& c) { c.focus = ShortcutFocus::elsewhere; };
    const auto microphone = [](ShortcutContext& c) { c.microphoneAvailable = true; };
    expectCases({
        {"blur", character(ctrlShift, 'B'), inMainWindow(), does(ShortcutAction::toggleBlur)},
        {"blur from another window", character(ctrlShift, 'B'), inMainWindow(anotherWindow),
         does(ShortcutAction::toggleBlur)},
        {"camera", character(ctrlShift, 'C'), inMainWindow(), does(ShortcutAction::cameraDrawer)},
        {"screen", character(ctrlShift, 'S'), inMainWindow(), does(ShortcutAction::screenShareDrawer)},
        {"filter", character(ctrlShift, 'F'), inMainWindow(), does(ShortcutAction::filterDrawer)},
        {"image", character(ctrlShift, 'I'), inMainWindow(), does(ShortcutAction::imageEditor)},
        {"text", character(ctrlShift, 'T'), inMainWindow(), does(ShortcutAction::textEditor)},
        {"camera while recording", character(ctrlShift, 'C'), inMainWindow(recording), consumesOnly()},
        {"text while recording", character(ctrlShift, 'T'), inMainWindow(recording), consumesOnly()},
        {"blur without presenter", character(ctrlShift, 'B'), inMainWindow(noPresenter), consumesOnly()},
        {"developer window while recording", character(ctrlShift, 'D'), inMainWindow(recording),
         does(ShortcutAction::developerWindow)},
        {"mute without microphone", character(ctrlShift, 'M'), inMainWindow(), consumesOnly()},
        {"mute", character(ctrlShift, 'M'), inMainWindow(microphone), does(ShortcutAction::toggleMicrophoneMute)},
        {"redo", character(ctrlShift, 'Z'), inMainWindow(recording), does(ShortcutAction::redo)},
        {"unknown letter", character(ctrlShift, 'Q'), inMainWindow(), passes()},
        {"no character", named(ctrlShift, ShortcutKey::escape), inMainWindow(), passes()},
        {"digit", character(ctrlShift, '1'), inMainWindow(), passes()},
    });
}

TEST(MainKeyboardShortcutsTest, CtrlShortcutsCopyAndPasteTheOpenEditorsLayerUnlessItsTextIsBeingTyped) {
    const auto imageEditor = [](ShortcutContext& c) { c.panels.imageEditor = true; };
    const auto textEditor = [](ShortcutContext& c) { c.panels.textEditor = true; };
    const auto typing = [](ShortcutContext& c) { c.panels.textEditor = c.panels.editingText = true; };
    const auto both = [](ShortcutContext& c) { c.panels.imageEditor = c.panels.textEditor = true; };
    expectCases({
        {"select all", character(ctrl, 'A'), inMainWindow(), does(ShortcutAction::selectAll)},
        {"copy", character(ctrl, 'C'), inMainWindow(), does(ShortcutAction::copy)},
        {"copy image layer", character(ctrl, 'C'), inMainWindow(imageEditor), does(ShortcutAction::copyImageLayer)},
        {"image editor first", character(ctrl, 'C'), inMainWindow(both), does(ShortcutAction::copyImageLayer)},
        {"copy text layer", character(ctrl, 'C'), inMainWindow(textEditor), does(ShortcutAction::copyTextLayer)},
        {"copy typed text", character(ctrl, 'C'), inMainWindow(typing), does(ShortcutAction::copy)},
        {"paste", character(ctrl, 'V'), inMainWindow(), does(ShortcutAction::paste)},
        {"paste image layer", character(ctrl, 'V'), inMainWindow(imageEditor), does(ShortcutAction::pasteImageLayer)},
        {"paste text layer", character(ctrl, 'V'), inMainWindow(textEditor), does(ShortcutAction::pasteTextLayer)},
        {"paste into typed text", character(ctrl, 'V'), inMainWindow(typing), does(ShortcutAction::paste)},
        {"cut", character(ctrl, 'X'), inMainWindow(), does(ShortcutAction::cut)},
        {"undo", character(ctrl, 'Z'), inMainWindow(), does(ShortcutAction::undo)},
        {"copy in a text field", character(ctrl, 'C'),
         inMainWindow([](ShortcutContext& c) { c.focus = ShortcutFocus::textInput; }), does(ShortcutAction::copy)},
        {"other letter", character(ctrl, 'G'), inMainWindow(), passes()},
        {"other key", named(ctrl, ShortcutKey::escape), inMainWindow(), passes()},
    });
}

TEST(MainKeyboardShortcutsTest, CtrlDeleteRemovesTheCurrentSceneOnlyFromTheScenesStripWhileLive) {
    const auto strip = [](ShortcutContext& c) { c.focus = ShortcutFocus::scenesStrip; };
    const auto stripRecording = [](ShortcutContext& c) {
        c.focus = ShortcutFocus::scenesStrip;
        c.live = false;
    };
    const ShortcutKeyPress ctrlDelete = named(ctrl, ShortcutKey::deleteKey);
    expectCases({
        {"strip, live", ctrlDelete, inMainWindow(strip), does(ShortcutAction::removeCurrentScene)},
        {"canvas, live", ctrlDelete, inMainWindow(), passes()},
        {"text field, live", ctrlDelete, inMainWindow([](ShortcutContext& c) { c.focus = ShortcutFocus::textInput; }),
         passes()},
        {"strip, recording", ctrlDelete, inMainWindow(stripRecording), consumesOnly()},
        // Off the live program the key is kept from every view, the focus regardless.
        {"canvas, recording", ctrlDelete, inMainWindow(recording), consumesOnly()},
        {"no presenter", ctrlDelete, inMainWindow(noPresenter), consumesOnly()},
        {"with shift", named(ctrlShift, ShortcutKey::deleteKey), inMainWindow(strip), passes()},
    });
}

TEST(MainKeyboardShortcutsTest, HeldKeysAltAndCtrlMetaPass) {
    ShortcutKeyPress held = character(none, '1');
    held.autoRepeat = true;
    const auto textEditor = [](ShortcutContext& c) { c.panels.textEditor = true; };
    expectCases({
        {"auto-repeat", held, inMainWindow(), passes()},
        {"alt digit", character({.alt = true}, '1'), inMainWindow(), passes()},
        {"alt ctrl shift blur", character({.ctrl = true, .shift = true, .alt = true}, 'B'), inMainWindow(), passes()},
        {"ctrl meta space in the text editor", named(ctrlMeta, ShortcutKey::space), inMainWindow(textEditor), passes()},
        {"ctrl meta shift blur", character({.ctrl = true, .meta = true, .shift = true}, 'B'), inMainWindow(), passes()},
    });
}

TEST(MainKeyboardShortcutsTest, PlainKeysActOnlyWithTheFocusOnAViewOfTheMainWindow) {
    const auto focusOn = [](ShortcutFocus focus) {
        return inMainWindow([focus](ShortcutContext& c) { c.focus = focus; });
    };
    const auto imageEditorIn = [](ShortcutFocus focus) {
        return inMainWindow([focus](ShortcutContext& c) {
            c.focus = focus;
            c.panels.imageEditor = true;
        });
    };
    expectCases({
        {"first scene", character(none, '1'), inMainWindow(), selects(0)},
        {"fifth scene", character(none, '5'), inMainWindow(), selects(4)},
        {"zero is the tenth", character(none, '0'), inMainWindow(), selects(9)},
        {"digit from the strip", character(none, '2'), focusOn(ShortcutFocus::scenesStrip), selects(1)},
        {"meta and shift do not matter", character({.meta = true, .shift = true}, '3'), inMainWindow(), selects(2)},
        {"digit while recording", character(meta, '1'), inMainWindow(recording), selects(0)},
        {"digit without presenter", character(none, '1'), inMainWindow(noPresenter), consumesOnly()},
        {"digit in a text field", character(none, '1'), focusOn(ShortcutFocus::textInput), passes()},
        {"digit in another window", character(none, '1'), focusOn(ShortcutFocus::elsewhere), passes()},
        {"letter", character(none, 'B'), inMainWindow(), passes()},
        {"return in a text field", named(none, ShortcutKey::returnKey), imageEditorIn(ShortcutFocus::textInput),
         passes()},
        {"delete in another window", named(none, ShortcutKey::deleteKey), imageEditorIn(ShortcutFocus::elsewhere),
         passes()},
        {"delete in the main window", named(shift, ShortcutKey::deleteKey), imageEditorIn(ShortcutFocus::mainWindow),
         does(ShortcutAction::deleteImageLayer)},
    });
}

TEST(MainKeyboardShortcutsTest, ReturnDeleteAndArrowsServeTheOpenEditorOrDrawer) {
    const auto open = [](bool OpenPanels::*panel) {
        return inMainWindow([panel](ShortcutContext& c) { c.panels.*panel = true; });
    };
    const auto both = inMainWindow([](ShortcutContext& c) { c.panels.imageEditor = c.panels.textEditor = true; });
    expectCases({
        {"return commits images", named(none, ShortcutKey::returnKey), open(&OpenPanels::imageEditor),
         does(ShortcutAction::commitImageLayers)},
        {"image editor before text", named(none, ShortcutKey::returnKey), both,
         does(ShortcutAction::commitImageLayers)},
        {"return commits text", named(none, ShortcutKey::returnKey), open(&OpenPanels::textEditor),
         does(ShortcutAction::commitTextLayers)},
        {"return with nothing open", named(none, ShortcutKey::returnKey), inMainWindow(), consumesOnly()},
        {"return while recording", named(none, ShortcutKey::returnKey), inMainWindow(recording), consumesOnly()},
        {"delete image layer", named(none, ShortcutKey::deleteKey), open(&OpenPanels::imageEditor),
         does(ShortcutAction::deleteImageLayer)},
        {"delete text layer", named(none, ShortcutKey::deleteKey), open(&OpenPanels::textEditor),
         does(ShortcutAction::deleteTextLayer)},
        {"delete with nothing open", named(none, ShortcutKey::deleteKey), inMainWindow(), passes()},
        {"delete with the camera drawer", named(none, ShortcutKey::deleteKey), open(&OpenPanels::cameraDrawer),
         passes()},
        {"down", named(none, ShortcutKey::downArrow), open(&OpenPanels::cameraDrawer), does(ShortcutAction::nextLens)},
        {"up", named(none, ShortcutKey::upArrow), open(&OpenPanels::cameraDrawer), does(ShortcutAction::previousLens)},
        {"down without the camera drawer", named(none, ShortcutKey::downArrow), open(&OpenPanels::imageEditor),
         passes()},
        {"space", named(none, ShortcutKey::space), open(&OpenPanels::textEditor), passes()},
    });
}

TEST(MainKeyboardShortcutsTest, EscapeClosesOnePanelAPressFrontFirst) {
    const auto opened = [](std::initializer_list<bool OpenPanels::*> panels, bool presenter = true) {
        return inMainWindow([=](ShortcutContext& c) {
            for (auto panel : panels) c.panels.*panel = true;
            c.hasPresenter = presenter;
        });
    };
    const ShortcutKeyPress escape = named(none, ShortcutKey::escape);
    expectCases({
        {"camera before image", escape, opened({&OpenPanels::cameraDrawer, &OpenPanels::imageEditor}),
         does(ShortcutAction::closeCameraDrawer)},
        {"image before text", escape, opened({&OpenPanels::imageEditor, &OpenPanels::textEditor}),
         does(ShortcutAction::closeImageEditor)},
        {"text before filter", escape, opened({&OpenPanels::textEditor, &OpenPanels::filterDrawer}),
         does(ShortcutAction::closeTextEditor)},
        {"filter before screen", escape, opened({&OpenPanels::filterDrawer, &OpenPanels::screenShareDrawer}),
         does(ShortcutAction::closeFilterDrawer)},
        {"screen", escape, opened({&OpenPanels::screenShareDrawer}), does(ShortcutAction::closeScreenShareDrawer)},
        {"nothing open", escape, opened({}), passes()},
        {"no presenter", escape, opened({&OpenPanels::cameraDrawer}, false), consumesOnly()},
        {"in a text field", escape, inMainWindow([](ShortcutContext& c) {
             c.panels.cameraDrawer = true;
             c.focus = ShortcutFocus::textInput;
         }),
         passes()},
    });
}

TEST(RepeatedKeyGuardTest, OnlyTheSameEventWithinFiveSecondsIsARepeat) {
    int pressA = 0, pressB = 0;
    const RepeatedKeyGuard::Identity a{&pressA, 100, 'A'};
    RepeatedKeyGuard guard;
    EXPECT_FALSE(guard.isRepeated(a, 10.0));
    EXPECT_TRUE(guard.isRepeated(a, 14.9));
    // Counted from the latest arrival.
    EXPECT_TRUE(guard.isRepeated(a, 19.8));
    EXPECT_FALSE(guard.isRepeated(a, 24.8));

    // Another press, even of the same key at the same address.
    EXPECT_FALSE(guard.isRepeated({&pressB, 100, 'A'}, 25.0));
    EXPECT_FALSE(guard.isRepeated({&pressB, 101, 'A'}, 25.1));
    EXPECT_FALSE(guard.isRepeated({&pressB, 101, 'B'}, 25.2));

    // A release ends the press: a new press that lands where the old one did is not a repeat.
    guard.released();
    EXPECT_FALSE(guard.isRepeated({&pressB, 101, 'B'}, 25.3));
}

}  // namespace
}  // namespace sorven::mainscreen
