// The numbers every view lays itself out with, one struct a control: the
// margins around its content, the spacing between its parts, the sizes of
// its fonts and its parts, and the radii of its corners. A view reads its numbers from here and writes none of its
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

// Width and height, in pixels.
struct Size {
    int width = 0;
    int height = 0;

    static constexpr Size square(int side) { return {side, side}; }
};

// A container that lies flush with its parent: its own look comes from the
// controls it holds.
inline constexpr Margins flush{};
inline constexpr int noSpacing = 0;

// The kit's controls.

struct AboutWindowStyle {
    Margins margins = Margins::sides(32, 24);
    int spacing = 8;
    double titlePointSize = 18;
    // Between the version and the buttons.
    int buttonsSpacing = 12;
    // A button is as wide as its text needs, and no narrower than this.
    int buttonMinimumWidth = 160;
    int buttonHeight = 32;
    int buttonCornerRadius = 4;
};
inline constexpr AboutWindowStyle aboutWindow{};

struct AcknowledgmentsWindowStyle {
    Size size{760, 480};
    int titlesWidth = 220;
};
inline constexpr AcknowledgmentsWindowStyle acknowledgmentsWindow{};

// The toolkit's file dialog: wide enough for its columns.
struct FileDialogStyle {
    Size size{820, 500};
};
inline constexpr FileDialogStyle fileDialog{};

struct BorderlessMenuStyle {
    int size = 18;
};
inline constexpr BorderlessMenuStyle borderlessMenu{};

// The kit's push buttons, primary and secondary.
struct ButtonStyle {
    int pixelSize = 13;
    int cornerRadius = 4;
};
inline constexpr ButtonStyle button{};

struct ButtonWithHintStyle {
    int spacing = 4;
    int buttonSize = 18;
    int hintPixelSize = 10;
};
inline constexpr ButtonWithHintStyle buttonWithHint{};

struct DateSizeLabelStyle {
    int pixelSize = 10;
};
inline constexpr DateSizeLabelStyle dateSizeLabel{};

struct DialogStyle {
    Margins margins{24, 24, 24, 20};
    int rowSpacing = 12;
    int buttonSpacing = 8;
    // The title's font against the dialog's own.
    double titleScale = 1.15;
    int messageMaximumWidth = 420;
    int progressHeight = 6;
    int textFieldMinimumWidth = 264;
};
inline constexpr DialogStyle dialog{};

// The badge with a clip's duration.
struct DurationLabelStyle {
    int pixelSize = 10;
    int cornerRadius = 4;
};
inline constexpr DurationLabelStyle durationLabel{};

// The outline drawn around the kit's text fields.
struct FieldStyle {
    int outlineCornerRadius = 4;
};
inline constexpr FieldStyle field{};

struct SliderStyle {
    int minimumHeight = 20;
};
inline constexpr SliderStyle slider{};

struct ToastStyle {
    Margins margins = Margins::sides(12, 8);
    int spacing = 8;
    // Between the title and the subtitle.
    int lineSpacing = 2;
    int cornerRadius = 8;
};
inline constexpr ToastStyle toast{};

struct TooltipStyle {
    Margins margins = Margins::sides(10, 7);
    int lineSpacing = 3;
    // Between the shortcut's keys.
    int shortcutSpacing = 5;
    int cornerRadius = 6;
    int descriptionMaximumWidth = 240;
    // The triangle pointing up or down; pointing sideways it lies on its side.
    Size triangleSize{10, 5};
};
inline constexpr TooltipStyle tooltip{};

// The canvas controls.

struct AddToSceneStyle {
    // Around the icon and title inside each button.
    Margins buttonMargins{8, 18, 8, 14};
    int buttonSpacing = 10;
    // Between the buttons.
    int spacing = 12;
    Size buttonSize{128, 116};
    int buttonCornerRadius = 12;
    // The coloured tile behind each button's icon.
    Size tileSize = Size::square(52);
    int tileCornerRadius = 14;
};
inline constexpr AddToSceneStyle addToScene{};

struct DrawerStyle {
    int itemSpacing = 4;
    int cornerRadius = 12;
};
inline constexpr DrawerStyle drawer{};

struct ExpandableStyle {
    // Between the pill and its labels.
    int spacing = 8;
    Margins sliderMargins{4, 0, 14, 0};
    Size sliderSize{110, 16};
    int titlePixelSize = 12;
    int subtitlePixelSize = 11;
};
inline constexpr ExpandableStyle expandable{};

struct GlobalMenuStyle {
    Margins margins = Margins::all(6);
    int spacing = 2;
    Margins itemMargins = Margins::sides(10, 6);
    int itemSpacing = 10;
    int itemMinimumHeight = 36;
    int itemCornerRadius = 6;
};
inline constexpr GlobalMenuStyle globalMenu{};

struct LensButtonStyle {
    Margins margins = Margins::all(2);
    int spacing = 3;
    int titlePixelSize = 10;
};
inline constexpr LensButtonStyle lensButton{};

struct MainViewStyle {
    // Between a side panel's parts.
    int panelSpacing = 4;
    Size canvasMinimumSize{480, 270};
    int scenesDrawerHeight = 120;
};
inline constexpr MainViewStyle mainView{};

struct MainWindowStyle {
    Size size{1024, 768};
};
inline constexpr MainWindowStyle mainWindow{};

// The account screens.

struct KeyboardShortcutRowStyle {
    Margins margins{0, 2, 0, 2};
    int labelMinimumWidth = 160;
    int recorderMinimumWidth = 180;
};
inline constexpr KeyboardShortcutRowStyle keyboardShortcutRow{};

struct PreferencesStyle {
    Margins margins{24, 12, 24, 20};
};
inline constexpr PreferencesStyle preferences{};

struct SignInWindowStyle {
    Size size{520, 720};
    Size minimumSize{480, 640};
    // What shows in place of a page that cannot: its words above Retry.
    Margins problemMargins = Margins::sides(48, 24);
    int problemSpacing = 20;
};
inline constexpr SignInWindowStyle signInWindow{};

struct UserMenuStyle {
    Margins margins = Margins::all(6);
    int spacing = 2;
};
inline constexpr UserMenuStyle userMenu{};

// The scenes drawer and the editors.

struct CameraItemStyle {
    int lensSpacing = 2;
    int previewCornerRadius = 6;
};
inline constexpr CameraItemStyle cameraItem{};

struct SceneItemStyle {
    Size size{130, 98};
    int cornerRadius = 8;
    int previewCornerRadius = 4;
    // The dashed place of the scene still to be made.
    int newSceneCornerRadius = 8;
};
inline constexpr SceneItemStyle sceneItem{};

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
    // The line between the displays and the windows.
    int separatorWidth = 2;
};
inline constexpr ScreenShareTileStyle screenShareTile{};

// The library.

// The library's window, and the panel choosing the library's place.
struct LibraryWindowStyle {
    Size size{1200, 700};
    Size minimumSize{400, 300};
    Size locationPanelSize{800, 600};
};
inline constexpr LibraryWindowStyle libraryWindow{};

struct LibraryGridStyle {
    Size minimumSize{400, 300};
    Margins margins{32, 0, 32, 48};
    // Below each section.
    Margins sectionMargins{0, 0, 0, 17};
};
inline constexpr LibraryGridStyle libraryGrid{};

// What every item of the library shows: its title and its picture.
struct LibraryItemStyle {
    int titlePixelSize = 14;
    int pictureCornerRadius = 4;
};
inline constexpr LibraryItemStyle libraryItem{};

struct LibraryMultimediaItemStyle {
    // Between the thumbnail, the texts and the controls.
    int spacing = 16;
    int textSpacing = 6;
    Size thumbnailMinimumSize = Size::square(10);
    int progressPixelSize = 10;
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
    Size iconSize{37, 46};
};
inline constexpr LibraryProjectItemStyle libraryProjectItem{};

struct LibrarySectionHeaderStyle {
    Margins margins{0, 28, 0, 0};
    // Between the title row and what follows it.
    int spacing = 22;
    int titleSpacing = 24;
    int countSpacing = 10;
    Margins subSectionMargins{0, 23, 0, 12};
    int dividerHeight = 1;
};
inline constexpr LibrarySectionHeaderStyle librarySectionHeader{};

// Streaming.

struct AudioViewStyle {
    int spacing = 2;
    int microphoneIconSize = 20;
    int chevronIconSize = 12;
    Size meterSize{27, 20};
};
inline constexpr AudioViewStyle audioView{};

struct StreamViewStyle {
    Margins margins = Margins::all(24);
    int spacing = 16;
    // Between a field's label and the field.
    int fieldRowSpacing = 16;
    int audioRowSpacing = 8;
    int buttonRowSpacing = 8;
    int labelWidth = 90;
    int logHeight = 120;
    int logPixelSize = 12;
    // Between the log and the buttons.
    int buttonsSpacing = 4;
    // The bar inside the stream button while it connects.
    Size progressSize{48, 6};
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
    int recordTimerCornerRadius = 12;
    double timePointSize = 10;
    int playheadCornerRadius = 3;
    int playheadPixelSize = 9;
};
inline constexpr TimelineStyle timeline{};

// The debug window.

struct DebugWindowStyle {
    Size size{760, 520};
};
inline constexpr DebugWindowStyle debugWindow{};

struct DebugNetworkingStyle {
    Size graphMinimumSize{320, 160};
};
inline constexpr DebugNetworkingStyle debugNetworking{};

struct DebugTimingsStyle {
    int monospacePointSize = 13;
};
inline constexpr DebugTimingsStyle debugTimings{};

}  // namespace sorven::style
