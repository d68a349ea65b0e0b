/*
 * Recolours a premultiplied copy, leaving the caller's image as it was.
 */
#include "app/uikit/ImageTint.h"

#include <QPainter>

#include "app/uikit/QtConversions.h"

namespace sorven {

QImage tinted(const QImage& image, const Color& color) {
    if (image.isNull()) return image;
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    // SourceIn keeps the fill only as far as the picture's alpha reaches.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), toQColor(color));
    return result;
}

}  // namespace sorven
