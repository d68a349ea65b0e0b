// Reads a picture file for an image layer, bounded: the nominal size is read
// first without decoding, a picture over 16384 on both sides is refused
// before any decoding, and the rest is decoded straight to its size capped
// at 1920x1080 per axis, under an allocation limit. Reads PNG, JPEG, TIFF,
// WebP and BMP (Qt's image readers), HEIC/HEIF (libheif), the first page of
// a PDF and camera raw files (libraw: the camera's embedded preview when it
// covers the capped size, else the raw data developed, at half size where
// that suffices).
//
// Any thread; it touches no widget.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <filesystem>

namespace sorven::editors {

struct LoadedPicture {
    // Null when the file could not be read or was too large.
    QImage image;
    QSize nominalSize;
    bool tooLarge = false;
    QString error;
};

class PictureLoader {
public:
    static LoadedPicture load(const std::filesystem::path& file);
};

}  // namespace sorven::editors
