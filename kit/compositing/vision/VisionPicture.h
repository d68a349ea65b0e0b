// Brings a picture down to a learned model's input: scaled (area averaging)
// into a rectangle of a small RGBA canvas, colour converted with the matrix
// and range its own colour description names. Stateless helpers, any thread.
#pragma once

#include <opencv2/core.hpp>

#include "kit/media/PixelBuffer.h"

namespace sorven::vision {

// Draws `picture` scaled to `into` inside `canvas` (CV_8UC4, RGBA, opaque),
// leaving the rest of the canvas as it is. Takes '420f', '420v', 'y420',
// 'BGRA' and 32-bit ARGB pictures; false for any other format, an
// unaddressable picture or a rectangle outside the canvas.
bool drawScaled(const PixelBuffer& picture, cv::Mat& canvas, const cv::Rect& into);

// The largest rectangle of the picture's aspect ratio centred in a canvas of
// `size` (letterboxing).
cv::Rect fittedRect(int pictureWidth, int pictureHeight, cv::Size size);

}  // namespace sorven::vision
