// Reads a picture file for an image layer within the bounds of every picture
// from outside the program (ImageFileReader::Limits: the file's size and the
// picture's number of pixels, the same as the compositor's and the
// packages'), decoded straight to its nominal size capped at 1920x1080 per
// axis.
//
// PNG and JPEG are read in this process by the shared reader, which counts
// the decoder's own memory and takes any loss of picture data for damage.
// Every other kind (TIFF, WebP, BMP, HEIC/HEIF, the first page of a PDF,
// camera raw files) is rendered by the renderer process, sorven-picture-render
// beside this executable, under an address-space limit and a deadline: what
// those decoders spend follows the file's content, not its size.
//
// Any thread; it touches no widget. `load` may take up to the renderer's
// deadline, so the GUI thread calls only `loadInProcess`.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <chrono>
#include <cstddef>
#include <filesystem>

namespace sorven::editors {

struct LoadedPicture {
    // Null when the picture cannot be used, `error` then says why.
    QImage image;
    QSize nominalSize;
    bool tooLarge = false;
    // The file itself is a PNG picture, as the compositor reads them.
    bool png = false;
    QString error;
};

class PictureLoader {
public:
    // What the renderer process may take.
    static constexpr std::size_t rendererAddressSpace = std::size_t{320} << 20;
    static constexpr std::chrono::seconds rendererDeadline{20};

    // Any kind of picture the editor offers.
    static LoadedPicture load(const std::filesystem::path& file);
    // PNG and JPEG only, in this process: a layer's picture in the project,
    // quick enough for the GUI thread. Any other kind is refused.
    static LoadedPicture loadInProcess(const std::filesystem::path& file);
};

}  // namespace sorven::editors
