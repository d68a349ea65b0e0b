// The pictures the image editor takes beyond PNG and JPEG, decoded: TIFF,
// WebP and BMP (Qt's image readers), HEIC/HEIF (libheif), the first page of
// a PDF (rendered) and camera raw files (libraw: the camera's embedded
// preview when it covers the capped size, else the raw data developed, at
// half size where that suffices). Each comes out at its nominal size capped
// to the stream's (1920x1080, each side on its own).
//
// These decoders are large and their costs follow the file's content, not
// its size (a PDF's forms can draw each other without end), so they run
// only in the renderer process (sorven-picture-render), under the limits
// its parent sets. The bound checked here is the one every outside picture
// has (ImageFileReader::Limits): the file's size and the nominal number of
// pixels, before anything is decoded.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <filesystem>

namespace sorven::editors::pictures {

struct RenderedPicture {
    // Straight RGBA; null when the picture could not be had.
    QImage image;
    QSize nominalSize;
    bool tooLarge = false;
    QString error;
};

RenderedPicture renderPicture(const std::filesystem::path& file);

}  // namespace sorven::editors::pictures
