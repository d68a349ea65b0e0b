/*
 * Builds the section of buttons, plain and image views, and sliders, with their states set in code
 * so that no real pointer is needed. One grid four columns wide holds them: buttons on row 0,
 * views on row 1, sliders on row 2. The names start with "gallery.", the prefix by which
 * controlRectangles in main.cpp picks the widgets it reports.
 */
#include <QCoreApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>

#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/CustomImageView.h"
#include "app/uikit/CustomSlider.h"
#include "app/uikit/CustomView.h"
#include "app/uikit/MakeView.h"
#include "tools/sorven-uikit-gallery/GallerySection.h"

namespace sorven::gallery {
namespace {

CustomButton* button(const char* name, const QString& title) {
    auto* b = named(make<CustomButton>(), name);
    b->setText(title);
    b->setBackgroundColor(Palette::secondaryButtonBackground());
    b->setMouseOverColor(Palette::brand2());
    b->setCornerRadius(6);
    b->setFixedSize(86, 30);
    return b;
}

// Two squares in contrasting colours side by side, to tell filling from fitting.
QImage testPicture() {
    // At 2:1 the picture is wider than the 86 x 52 views that show it: scaled to fit whole it is
    // 86 x 43, scaled to cover the view it is 104 x 52 and loses its sides.
    QImage image(160, 80, QImage::Format_RGB32);
    image.fill(QColor(0x2E, 0xC4, 0xB6));
    for (int y = 0; y < 80; ++y)
        for (int x = 80; x < 160; ++x) image.setPixelColor(x, y, QColor(0xF5, 0xA5, 0x24));
    return image;
}

}  // namespace

QWidget* styledControlsSection() {
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setSpacing(8);

    grid->addWidget(button("gallery.button.normal", "Normal"), 0, 0);
    auto* hovered = button("gallery.button.hovered", "Hovered");
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(hovered, &enter);
    grid->addWidget(hovered, 0, 1);
    auto* pressed = button("gallery.button.pressed", "Pressed");
    // Sets the held-down state directly; no mouse press is sent.
    pressed->setDown(true);
    grid->addWidget(pressed, 0, 2);
    auto* disabled = button("gallery.button.disabled", "Disabled");
    disabled->setEnabled(false);
    grid->addWidget(disabled, 0, 3);

    auto* plain = named(make<CustomView>(), "gallery.view.bordered");
    plain->setBackgroundColor(Palette::background2());
    plain->setBorderColor(Palette::brand1());
    plain->setBorderWidth(2);
    plain->setCornerRadius(8);
    plain->applyStyle();
    plain->setFixedSize(86, 52);
    grid->addWidget(plain, 1, 0);
    // No gravity is set here, so this sample shows the default of CustomImageView; only the fitted
    // one below changes it.
    auto* filled = named(make<CustomImageView>(), "gallery.image.fill");
    filled->setImage(testPicture());
    filled->setFixedSize(86, 52);
    grid->addWidget(filled, 1, 1);
    auto* fitted = named(make<CustomImageView>(), "gallery.image.fit");
    fitted->setContentGravityFill(false);
    fitted->setImage(testPicture());
    fitted->setFixedSize(86, 52);
    grid->addWidget(fitted, 1, 2);

    auto* slider = named(make<CustomSlider>(), "gallery.slider.value");
    slider->setRange(0, 100);
    slider->setValue(60);
    slider->setFillColor(Palette::brand1());
    slider->setBarColor(Palette::hintableButtonBackground());
    // Two 86 pixel columns and the 8 pixel gap make 180, so a 178 pixel slider spans them without
    // widening the grid.
    slider->setFixedSize(178, 20);
    grid->addWidget(slider, 2, 0, 1, 2);
    auto* colour = named(make<CustomSlider>(), "gallery.slider.colour");
    colour->setRange(0, 100);
    colour->setValue(30);
    colour->setColorSlider(true);
    colour->setFixedSize(178, 20);
    grid->addWidget(colour, 2, 2, 1, 2);
    return sectionPanel("Styled controls", body);
}

}  // namespace sorven::gallery
