// sorven-picture-render FILE: renders one picture file for the image editor
// and writes it to standard output (PictureRenderProtocol.h). Started by the
// editor under an address-space limit, a processor-time limit and a
// deadline; a file that needs more is cut off by them, and the editor
// refuses it.
#include <malloc.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "app/composition/editors/pictures/PictureRenderProtocol.h"
#include "app/composition/editors/pictures/PictureRendering.h"
#include "kit/platform/WriteAll.h"

namespace {

bool writeAll(const void* data, std::size_t size) { return !sorven::writeAll(STDOUT_FILENO, data, size); }

}  // namespace

int main(int argc, char** argv) {
    using namespace sorven::editors::pictures;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    // The parent limits the address space: each thread's malloc arena
    // (the decoders run threads of their own) would reserve 64 MiB of it.
    ::mallopt(M_ARENA_MAX, 1);
    QCoreApplication application(argc, argv);
    const RenderedPicture picture = renderPicture(argv[1]);
    Reply reply;
    reply.nominalWidth = std::max(0, picture.nominalSize.width());
    reply.nominalHeight = std::max(0, picture.nominalSize.height());
    if (!picture.image.isNull()) {
        reply.kind = Reply::Kind::picture;
        reply.width = picture.image.width();
        reply.height = picture.image.height();
    } else {
        reply.kind = picture.tooLarge ? Reply::Kind::tooLarge : Reply::Kind::failed;
        reply.reason = picture.error.toStdString();
    }
    const std::string line = encodeReply(reply);
    if (!writeAll(line.data(), line.size())) return 1;
    if (reply.kind == Reply::Kind::picture) {
        const std::size_t rowBytes = std::size_t(reply.width) * 4;
        for (int y = 0; y < reply.height; ++y)
            if (!writeAll(picture.image.constScanLine(y), rowBytes)) return 1;
    }
    return 0;
}
