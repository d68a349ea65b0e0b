// The EGL and OpenGL 4.5 core declarations, for the GPU layer's own sources
// only: no header outside kit/media/gpu includes this, and the layer's public
// headers carry no GL type. Functions come from the GL vendor-neutral
// dispatch library, which exports every core entry point.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#ifndef EGL_EGLEXT_PROTOTYPES
#define EGL_EGLEXT_PROTOTYPES 1
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
