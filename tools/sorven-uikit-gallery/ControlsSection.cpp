/*
 * Builds a panel with cards on the left and buttons, labels and fields on the right, giving each
 * state its own frozen copy. Small helpers turn a name and a few flags into one control, cards()
 * and smallControls() arrange the results in grids, and controlsSection() sets the two side by
 * side. Hovering goes through hover() and pressing through setDown, while disabled and masked
 * states are chosen by constructor arguments. The fields start from fixed text given as stored
 * bindings.
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/uikit/BorderlessMenu.h"
#include "app/uikit/ButtonWithHint.h"
#include "app/uikit/Card.h"
#include "app/uikit/DateSizeLabel.h"
#include "app/uikit/DraggableImageView.h"
#include "app/uikit/DraggableTextField.h"
#include "app/uikit/DurationLabel.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/SorvenButtonStyle.h"
#include "app/uikit/SorvenSecureTextField.h"
#include "app/uikit/SorvenTextField.h"
#include "tools/sorven-uikit-gallery/GallerySection.h"

namespace sorven::gallery {
namespace {

// The caption label is handed to the card as its content. hover() runs only on request, so one
// helper makes both the resting card and its hovered twin.
QWidget* card(const char* name, CardSize size, const QString& caption, bool hovered) {
    auto* label = new QLabel(caption);
    auto* view = named(make<Card>(size, label), name);
    if (hovered) hover(view);
    return view;
}

// enabled does two jobs: it is passed to the control and it picks the hint. True gives "Add to
// timeline", false gives "Sign in to upload". It is independent of hovered, so a disabled button
// can be shown hovered as well.
QWidget* hintButton(const char* name, bool enabled, bool hovered) {
    auto* view = named(make<ButtonWithHint>(nullptr, "Icon-Canvas-Image", "Icon-Canvas-Camera",
                                            enabled ? "Add to timeline" : "Sign in to upload", enabled),
                       name);
    view->setFixedSize(150, 20);
    if (hovered) hover(view);
    return view;
}

QPushButton* styledButton(const char* name, const QString& title, bool primary, bool pressed) {
    auto* button = named(new QPushButton(title), name);
    SorvenButtonStyle::apply(button, primary);
    // setDown draws the button as pressed without emitting pressed or clicked. With no mouse
    // release to follow, it stays down for the picture.
    button->setDown(pressed);
    return button;
}

// A new QImage has undefined pixels, so the fill is needed. Its 96 by 54 matches the fixed size of
// the view that shows it, which avoids scaling.
QImage draggablePicture() {
    QImage image(96, 54, QImage::Format_RGB32);
    image.fill(QColor(0xF5, 0xA5, 0x24));
    return image;
}

// The grid has four columns. The two small cards span two each, above a row of two medium and two
// large cards that take one each.
QWidget* cards() {
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    grid->addWidget(card("gallery.card.small", CardSize::small, "Small", false), 0, 0, 1, 2);
    grid->addWidget(card("gallery.card.small.hovered", CardSize::small, "Small, hovered", true), 0, 2, 1, 2);
    grid->addWidget(card("gallery.card.medium", CardSize::medium, "Medium", false), 1, 0);
    grid->addWidget(card("gallery.card.medium.hovered", CardSize::medium, "Hovered", true), 1, 1);
    grid->addWidget(card("gallery.card.large", CardSize::large, "Large", false), 1, 2);
    grid->addWidget(card("gallery.card.large.hovered", CardSize::large, "Large, hovered", true), 1, 3);
    return body;
}

QWidget* smallControls() {
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    grid->addWidget(hintButton("gallery.hint.enabled", true, false), 0, 0);
    grid->addWidget(hintButton("gallery.hint.enabled.hovered", true, true), 0, 1);
    grid->addWidget(hintButton("gallery.hint.disabled", false, false), 1, 0);
    grid->addWidget(hintButton("gallery.hint.disabled.hovered", false, true), 1, 1);

    // Menu, date and duration share one nested row across both columns, so their differing widths
    // don't affect the column widths one by one.
    auto* captions = new QHBoxLayout;
    captions->addWidget(
        named(make<BorderlessMenu>(std::vector<BorderlessMenu::Config>{{"Rename", nullptr}, {"Delete", nullptr}}),
              "gallery.menu"));
    auto* dateSize = named(make<DateSizeLabel>("14 Dec 2026", "1.2 GB"), "gallery.datesize");
    dateSize->setFixedWidth(140);
    captions->addWidget(dateSize);
    auto* duration = named(make<DurationLabel>("01:23"), "gallery.duration");
    // The width is built from the label's own constants plus 4 spare, so it follows if the badge
    // or margin changes.
    duration->setFixedSize(DurationLabel::margin + DurationLabel::badgeWidth + 4, DurationLabel::badgeHeight);
    captions->addWidget(duration);
    captions->addStretch(1);
    grid->addLayout(captions, 2, 0, 1, 2);

    grid->addWidget(styledButton("gallery.style.primary", "Primary", true, false), 3, 0);
    grid->addWidget(styledButton("gallery.style.primary.pressed", "Pressed", true, true), 3, 1);
    grid->addWidget(styledButton("gallery.style.secondary", "Secondary", false, false), 4, 0);
    grid->addWidget(styledButton("gallery.style.secondary.pressed", "Pressed", false, true), 4, 1);

    // An empty and a filled field stand side by side, so the title can be compared with and
    // without text in the field.
    grid->addWidget(
        named(make<SorvenTextField>("Server address", Binding<std::string>::stored("")), "gallery.textfield.empty"), 5,
        0);
    grid->addWidget(named(make<SorvenTextField>("Server address", Binding<std::string>::stored("rtmp://live")),
                          "gallery.textfield.filled"),
                    5, 1);
    // Both secure fields hold the same text and differ only in the second binding: true gives the
    // masked look, false the clear one.
    grid->addWidget(named(make<SorvenSecureTextField>("Stream key", Binding<std::string>::stored("s3cret"),
                                                      Binding<bool>::stored(true)),
                          "gallery.securefield.masked"),
                    6, 0);
    grid->addWidget(named(make<SorvenSecureTextField>("Stream key", Binding<std::string>::stored("s3cret"),
                                                      Binding<bool>::stored(false)),
                          "gallery.securefield.clear"),
                    6, 1);

    auto* image = named(make<DraggableImageView>(), "gallery.draggable.image");
    image->setImage(draggablePicture());
    image->setFixedSize(96, 54);
    // A fixed-size widget would otherwise be centred in its wider cell; the alignment keeps it at
    // the left edge.
    grid->addWidget(image, 7, 0, Qt::AlignLeft);
    auto* text = named(make<DraggableTextField>(), "gallery.draggable.text");
    text->setText("Drag me");
    text->setFixedWidth(150);
    grid->addWidget(text, 7, 1, Qt::AlignLeft | Qt::AlignVCenter);
    // Row 8 has no widget and absorbs extra height, which keeps the rows above from spreading.
    grid->setRowStretch(8, 1);
    return body;
}

}  // namespace

QWidget* controlsSection() {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // The cards keep their natural width and stay at the top, while the stretch of 1 gives the
    // spare width to the controls.
    row->addWidget(cards(), 0, Qt::AlignTop);
    row->addWidget(smallControls(), 1);
    return sectionPanel("Cards, labels, fields and form buttons", body);
}

}  // namespace sorven::gallery
