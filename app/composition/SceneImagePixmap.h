// A picture of the scene model (icons, covers) as a pixmap to draw.
#pragma once

#include <QPixmap>

#include "kit/scenes/SceneImages.h"

namespace sorven::composition {

// A null pixmap for a null picture.
QPixmap sceneImagePixmap(const SceneImages::ImagePtr& image);

}  // namespace sorven::composition
