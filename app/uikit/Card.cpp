/*
 * Draws a rounded panel around one content widget; a hover change only asks for a repaint, and
 * paintEvent then picks the fill from isHovering().
 */
#include "app/uikit/Card.h"

#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/uikit/FlatBox.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

Card::Card(CardSize size, QWidget* content, QWidget* parent)
    : QWidget(parent), size_(size), content_(content), hover_([this](bool) { update(); }) {}

void Card::setupView() {
    const Size<double> size = CardStyle::size(size_);
    setFixedSize(static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(CardStyle::insetLeading, CardStyle::insetTop, CardStyle::insetTrailing,
                               CardStyle::insetBottom);
    layout->setSpacing(style::noSpacing);
    // Adding the content to the layout makes it a child of the card, which then deletes it; null
    // leaves an empty panel.
    if (content_) layout->addWidget(content_);
    hover_.watch(*this);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFlatBox(painter, QRectF(rect()), CardStyle::fill(isHovering()), Color(0, 0, 0, 0), 0, CardStyle::cornerRadius);
}

}  // namespace sorven
