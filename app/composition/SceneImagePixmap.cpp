#include "app/composition/SceneImagePixmap.h"

#include <QImage>

#include "kit/media/Image.h"

namespace sorven::composition {

QPixmap sceneImagePixmap(const SceneImages::ImagePtr& image) {
    if (!image || !image->pixels()) return {};
    const QImage view(image->pixels(), image->width(), image->height(), static_cast<qsizetype>(image->bytesPerRow()),
                      QImage::Format_RGBA8888_Premultiplied);
    // The pixmap takes its own copy, so the picture may go.
    return QPixmap::fromImage(view.copy());
}

}  // namespace sorven::composition
