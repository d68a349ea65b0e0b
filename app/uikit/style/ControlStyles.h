// The numbers every view lays itself out with, one struct a control: the
// margins around its content, the spacing between its parts, and the sizes
// of its fonts. A view reads its numbers from here and writes none of its
// own, so the look of the whole application can be read and changed in one
// place. Plain values, no toolkit: QtStyle.h turns them into Qt's types.
#pragma once

namespace sorven::style {

// Left, top, right, bottom, in pixels.
struct Margins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static constexpr Margins all(int margin) { return {margin, margin, margin, margin}; }
    static constexpr Margins sides(int horizontal, int vertical) {
        return {horizontal, vertical, horizontal, vertical};
    }
};

// A container that lies flush with its parent: its own look comes from the
// controls it holds.
inline constexpr Margins flush{};
inline constexpr int noSpacing = 0;

// The kit's controls.

struct AboutWindowStyle {
    Margins margins = Margins::sides(32, 24);
    int spacing = 8;
};
inline constexpr AboutWindowStyle aboutWindow{};

struct ButtonWithHintStyle {
    int spacing = 4;
};
inline constexpr ButtonWithHintStyle buttonWithHint{};

struct DialogStyle {
    Margins margins{24, 24, 24, 20};
    int rowSpacing = 12;
    int buttonSpacing = 8;
};
inline constexpr DialogStyle dialog{};

struct ToastStyle {
    Margins margins = Margins::sides(12, 8);
    int spacing = 8;
    // Between the title and the subtitle.
    int lineSpacing = 2;
};
inline constexpr ToastStyle toast{};

struct TooltipStyle {
    Margins margins = Margins::sides(10, 7);
    int lineSpacing = 3;
    // Between the shortcut's keys.
    int shortcutSpacing = 5;
};
inline constexpr TooltipStyle tooltip{};

// The canvas controls.

struct AddToSceneStyle {
    // Around the icon and title inside each button.
    Margins buttonMargins{8, 18, 8, 14};
    int buttonSpacing = 10;
    // Between the buttons.
    int spacing = 12;
};
inline constexpr AddToSceneStyle addToScene{};

struct DrawerStyle {
    int itemSpacing = 4;
};
inline constexpr DrawerStyle drawer{};

struct ExpandableStyle {
    // Between the pill and its labels.
    int spacing = 8;
    Margins sliderMargins{4, 0, 14, 0};
};
inline constexpr ExpandableStyle expandable{};

struct GlobalMenuStyle {
    Margins margins = Margins::all(6);
    int spacing = 2;
    Margins itemMargins = Margins::sides(10, 6);
    int itemSpacing = 10;
};
inline constexpr GlobalMenuStyle globalMenu{};

struct LensButtonStyle {
    Margins margins = Margins::all(2);
    int spacing = 3;
};
inline constexpr LensButtonStyle lensButton{};

struct MainViewStyle {
    // Between a side panel's parts.
    int panelSpacing = 4;
};
inline constexpr MainViewStyle mainView{};

// The account screens.

struct KeyboardShortcutRowStyle {
    Margins margins{0, 2, 0, 2};
};
inline constexpr KeyboardShortcutRowStyle keyboardShortcutRow{};

struct PreferencesStyle {
    Margins margins{24, 12, 24, 20};
};
inline constexpr PreferencesStyle preferences{};

struct UserMenuStyle {
    Margins margins = Margins::all(6);
    int spacing = 2;
};
inline constexpr UserMenuStyle userMenu{};

// The scenes drawer and the editors.

struct CameraItemStyle {
    int lensSpacing = 2;
};
inline constexpr CameraItemStyle cameraItem{};

struct ScenesDrawerStyle {
    Margins margins = Margins::all(8);
};
inline constexpr ScenesDrawerStyle scenesDrawer{};

struct LayerEditorStyle {
    int toolbarSpacing = 4;
};
inline constexpr LayerEditorStyle layerEditor{};

struct ScreenShareTileStyle {
    int spacing = 2;
};
inline constexpr ScreenShareTileStyle screenShareTile{};

// The library.

struct LibraryGridStyle {
    Margins margins{32, 0, 32, 48};
    // Below each section.
    Margins sectionMargins{0, 0, 0, 17};
};
inline constexpr LibraryGridStyle libraryGrid{};

struct LibraryMultimediaItemStyle {
    // Between the thumbnail, the texts and the controls.
    int spacing = 16;
    int textSpacing = 6;
};
inline constexpr LibraryMultimediaItemStyle libraryMultimediaItem{};

struct LibraryNotificationStyle {
    Margins margins = Margins::sides(16, 14);
    int spacing = 12;
};
inline constexpr LibraryNotificationStyle libraryNotification{};

struct LibraryProjectItemStyle {
    int spacing = 14;
    int textSpacing = 8;
    int captionSpacing = 2;
};
inline constexpr LibraryProjectItemStyle libraryProjectItem{};

struct LibrarySectionHeaderStyle {
    Margins margins{0, 28, 0, 0};
    // Between the title row and what follows it.
    int spacing = 22;
    int titleSpacing = 24;
    int countSpacing = 10;
    Margins subSectionMargins{0, 23, 0, 12};
};
inline constexpr LibrarySectionHeaderStyle librarySectionHeader{};

// Streaming.

struct AudioViewStyle {
    int spacing = 2;
};
inline constexpr AudioViewStyle audioView{};

struct StreamViewStyle {
    Margins margins = Margins::all(24);
    int spacing = 16;
};
inline constexpr StreamViewStyle streamView{};

// The timeline.

struct TimelineStyle {
    Margins backMargins{0, 2, 0, 0};
    Margins controlsMargins = Margins::sides(8, 0);
    int controlsSpacing = 6;
    int playbackSpacing = 2;
    int durationSpacing = 4;
    Margins recordTimerMargins{0, 0, 6, 0};
    int recordTimerSpacing = 4;
};
inline constexpr TimelineStyle timeline{};

// The debug window.

struct DebugTimingsStyle {
    int monospacePointSize = 13;
};
inline constexpr DebugTimingsStyle debugTimings{};

}  // namespace sorven::style
