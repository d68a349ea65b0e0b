/*
 * Builds the framed, titled box that a gallery section sits in, and fakes a pointer entering a
 * widget.
 */
#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomView.h"
#include "app/uikit/MakeView.h"
#include "tools/sorven-uikit-gallery/GallerySection.h"

namespace sorven::gallery {

QWidget* sectionPanel(const QString& title, QWidget* body) {
    auto* panel = make<CustomView>();
    panel->setBackgroundColor(Palette::background1());
    panel->setBorderColor(Palette::background2());
    panel->setBorderWidth(1);
    panel->setCornerRadius(8);
    panel->applyStyle();
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(6);
    auto* heading = new QLabel(title);
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    column->addWidget(heading);
    // Stretch 1 gives the body the spare height, as the heading has no stretch. The layout also
    // makes the panel the body's parent.
    column->addWidget(body, 1);
    return panel;
}

void hover(QWidget* widget) {
    // sendEvent delivers before it returns, so an event on the stack lives long enough.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(widget, &enter);
}

}  // namespace sorven::gallery
