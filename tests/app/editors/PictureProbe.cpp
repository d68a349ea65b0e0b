// Reads one picture as the image editor does and prints what it found:
// "<tooLarge> <nominal width>x<height> <decoded width>x<height> <error>".
// Run by the tests in a child process whose peak memory they measure.
#include <cstdio>

#include "app/composition/editors/PictureLoader.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const auto picture = sorven::editors::PictureLoader::load(argv[1]);
    std::printf("%d %dx%d %dx%d %s\n", picture.tooLarge ? 1 : 0, picture.nominalSize.width(),
                picture.nominalSize.height(), picture.image.width(), picture.image.height(),
                picture.error.toStdString().c_str());
    return 0;
}
