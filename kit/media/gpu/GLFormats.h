// How each texture format is stored and transferred in GL; the GPU layer's
// own table.
#pragma once

#include "kit/media/gpu/GL.h"
#include "kit/media/gpu/TextureFormat.h"

namespace sorven::gpu {

struct GLFormat {
    GLenum internalFormat;  // storage
    GLenum format;          // client-side layout for uploads and read-backs
    GLenum type;
};

GLFormat glFormat(TextureFormat format);

}  // namespace sorven::gpu
