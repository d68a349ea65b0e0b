// An image's silhouette in one colour: every pixel takes `color`, scaled by
// the pixel's own alpha. A null image comes back unchanged.
#pragma once

#include <QImage>

#include "kit/core/Color.h"

namespace sorven {

QImage tinted(const QImage& image, const Color& color);

}  // namespace sorven
