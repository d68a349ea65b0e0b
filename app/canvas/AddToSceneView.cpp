/*
 * Builds the row of add buttons and turns what the pointer does on them into tile colours and
 * delegate calls. buildContent() has choice() make each button with its tile and keeps both in a
 * pair of members; tileOf() later matches a button against those members to find the tile to
 * repaint. The constructor creates no children, so the button and tile getters return null until
 * buildContent() has run.
 */
#include "app/canvas/AddToSceneView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/canvas/CanvasIcons.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

AddToSceneView::AddToSceneView(QWidget* parent) : CustomView(parent) {}

Color AddToSceneView::restingTileColor() {
    // Works on a copy: the alpha of 0.2 replaces the one overlayWhite() came with, and the palette
    // stays as it was.
    Color color = Palette::overlayWhite();
    color.alpha = 0.2;
    return color;
}

// Returns the button and hands its tile back through `tile`, so one call fills both members of a
// pair. The button has no parent yet; adding it to the row in buildContent() gives it one.
CustomButton* AddToSceneView::choice(const QString& title, std::string_view iconName, CustomView*& tile) {
    auto* button = make<CustomButton>();
    // Found by these, by tests and by screen readers alike.
    button->setObjectName(QStringLiteral("buttonAddToScene") + title);
    button->setAccessibleName(QStringLiteral("Add ") + title);
    button->setFixedSize(style::toQSize(style::addToScene.buttonSize));
    button->setBackgroundColor(Palette::background2());
    button->setCornerRadius(style::addToScene.buttonCornerRadius);
    button->setShouldHighlightOnClick(false);

    // The tile and the title only show: the button under them takes the
    // pointer and the clicks.
    auto* column = new QVBoxLayout(button);
    column->setContentsMargins(style::toQMargins(style::addToScene.buttonMargins));
    column->setSpacing(style::addToScene.buttonSpacing);
    tile = make<CustomView>();
    tile->setFixedSize(style::toQSize(style::addToScene.tileSize));
    tile->setCornerRadius(style::addToScene.tileCornerRadius);
    tile->setBackgroundColor(restingTileColor());
    // The attribute covers the tile's children too, so the icon label inside needs none of its
    // own.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* icon = new QLabel(tile);
    icon->setPixmap(canvasIcon(iconName).pixmap(28, 28));
    // Placed by hand, without a layout: 12 + 28 + 12 centres the icon only in a tile of 52, so a
    // change to tileSize needs new numbers here.
    icon->setGeometry(12, 12, 28, 28);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    auto* label = new QLabel(title);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // On a button a label would draw in the button's text role.
    label->setForegroundRole(QPalette::WindowText);
    QPalette text = label->palette();
    text.setColor(QPalette::WindowText, toQColor(Palette::foreground1()));
    label->setPalette(text);
    column->addWidget(label);

    // The signal carries the button that sent it, so one pair of slots serves all four.
    connect(button, &CustomButton::mouseEntered, this, &AddToSceneView::mouseEnteredButton);
    connect(button, &CustomButton::mouseExited, this, &AddToSceneView::mouseExitedButton);
    return button;
}

void AddToSceneView::buildContent() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(style::toQMargins(style::flush));
    row->setSpacing(style::addToScene.spacing);
    buttonCamera_ = choice(QStringLiteral("Camera"), "Icon-Add-Camera", iconCamera_);
    buttonScreen_ = choice(QStringLiteral("Screen"), "Icon-Add-Screen", iconScreen_);
    buttonImage_ = choice(QStringLiteral("Image"), "Icon-Add-Image", iconImage_);
    buttonText_ = choice(QStringLiteral("Text"), "Icon-Add-Text", iconText_);
    for (CustomButton* button : {buttonCamera_, buttonScreen_, buttonImage_, buttonText_}) row->addWidget(button);
    connect(buttonCamera_, &QAbstractButton::clicked, this, [this] { buttonCameraClicked(); });
    connect(buttonScreen_, &QAbstractButton::clicked, this, [this] { buttonScreenClicked(); });
    connect(buttonImage_, &QAbstractButton::clicked, this, [this] { buttonImageClicked(); });
    connect(buttonText_, &QAbstractButton::clicked, this, [this] { buttonTextClicked(); });
}

// The lock keeps the delegate alive for the length of the call; once its owner has dropped it, a
// click does nothing.
void AddToSceneView::buttonCameraClicked() {
    if (auto delegate = delegate_.lock()) delegate->didClickAddToSceneCamera();
}

void AddToSceneView::buttonScreenClicked() {
    if (auto delegate = delegate_.lock()) delegate->didClickAddToSceneScreen();
}

void AddToSceneView::buttonImageClicked() {
    if (auto delegate = delegate_.lock()) delegate->didClickAddToSceneImage();
}

void AddToSceneView::buttonTextClicked() {
    if (auto delegate = delegate_.lock()) delegate->didClickAddToSceneText();
}

// Null for a foreign button, and before buildContent() too, when a null `button` matches a tile
// that is still null.
CustomView* AddToSceneView::tileOf(CustomButton* button) const {
    if (button == buttonCamera_) return iconCamera_;
    if (button == buttonScreen_) return iconScreen_;
    if (button == buttonImage_) return iconImage_;
    if (button == buttonText_) return iconText_;
    return nullptr;
}

void AddToSceneView::paintTile(CustomButton* button, const Color& color) {
    if (CustomView* tile = tileOf(button)) tile->setBackgroundColor(color);
}

void AddToSceneView::mouseEnteredButton(CustomButton* button) { paintTile(button, Palette::brand2()); }

void AddToSceneView::mouseExitedButton(CustomButton* button) { paintTile(button, restingTileColor()); }

}  // namespace sorven
