/*
 * Opens surfaceless OpenGL contexts and shuts each EGL display down after its last one. Both
 * public openers find a display and hand it to open, which initializes it, counts it, creates the
 * context, makes it current and fills GLInfo from it. The count per display in liveContexts is
 * shared by the whole process and guarded by displaysMutex. Each count added in open is taken back
 * once, by its release lambda before the EglContext object exists and by the destructor
 * afterwards.
 */
#include "kit/media/gpu/EglContext.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "kit/media/gpu/GL.h"
#include "kit/platform/Mutex.h"

namespace sorven::gpu {

namespace {

void setWhy(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

std::string hexError(EGLint error) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(error));
    return text;
}

bool clientExtension(std::string_view name) {
    const char* all = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // Null comes back when EGL has no client extensions to report, which counts as not offered.
    if (!all) return false;
    std::string_view list(all);
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(' ', at);
        if (end == std::string_view::npos) end = list.size();
        // Whole names between spaces are compared; a plain text search would also accept a longer
        // name that merely contains this one.
        if (list.substr(at, end - at) == name) return true;
        at = end + 1;
    }
    return false;
}

// Live contexts per display. EGL displays are process-wide, so one is
// terminated only when the last context of this process on it goes: that
// stops the driver's worker threads before the process exits, rather than
// leaving them running while its libraries unload.
// Recursive: a context that fails half-way through opening is destroyed
// while the opening still holds the lock.
RecursiveMutex& displaysMutex() {
    static RecursiveMutex mutex;
    return mutex;
}
std::map<void*, int>& liveContexts() {
    static auto* contexts = new std::map<void*, int>();  // outlives every context, also at exit
    return *contexts;
}

std::string glText(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    // glGetString returns null on an error, and a std::string must not be built from null.
    return text ? text : "";
}

}  // namespace

bool GLInfo::hasExtension(std::string_view name) const {
    return std::find(extensions.begin(), extensions.end(), name) != extensions.end();
}

std::unique_ptr<EglContext> EglContext::openDefault(std::string* why) {
    if (!clientExtension("EGL_MESA_platform_surfaceless")) {
        setWhy(why, "EGL offers no surfaceless platform (no EGL vendor library found)");
        return nullptr;
    }
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        setWhy(why, "no surfaceless EGL display");
        return nullptr;
    }
    return open(display, why);
}

std::vector<std::unique_ptr<EglContext>> EglContext::openAllDevices() {
    std::vector<std::unique_ptr<EglContext>> contexts;
    if (!clientExtension("EGL_EXT_device_enumeration") || !clientExtension("EGL_EXT_platform_device")) return contexts;
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    if (!queryDevices) return contexts;
    EGLint count = 0;
    // With a zero size and no array, the call only reports how many devices there are.
    if (!queryDevices(0, nullptr, &count) || count <= 0) return contexts;
    // At most 64 devices are taken. The second call sets count to the number it wrote, and the
    // resize drops entries it left unfilled.
    std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(std::min(count, 64)));
    if (!queryDevices(static_cast<EGLint>(devices.size()), devices.data(), &count)) return contexts;
    devices.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (EGLDeviceEXT device : devices) {
        EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
        if (display == EGL_NO_DISPLAY) continue;
        // Each successful open makes its context current in place of the one before. After the
        // loop the last one opened is current, so a caller that keeps another must call
        // makeCurrent on it.
        if (auto context = open(display, nullptr)) contexts.push_back(std::move(context));
    }
    return contexts;
}

std::unique_ptr<EglContext> EglContext::open(void* display, std::string* why) {
    // Held from eglInitialize past the count. Otherwise a destructor on another thread could see
    // the count reach zero in between and terminate the display just initialized here.
    RecursiveMutexLock lock(displaysMutex());
    // For failures before the EglContext object exists. Calling it after that would take the count
    // down twice, because the destructor does the same.
    auto release = [display] {
        if (--liveContexts()[display] == 0) {
            liveContexts().erase(display);
            eglTerminate(display);
        }
    };
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        setWhy(why, "eglInitialize failed: " + hexError(eglGetError()));
        return nullptr;
    }
    // Counted before anything can fail, so the destructor's release balances it.
    ++liveContexts()[display];
    // The bound API is per thread and starts as OpenGL ES, so this must come before
    // eglCreateContext for the context to be desktop OpenGL.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        setWhy(why, "EGL has no OpenGL API");
        release();
        return nullptr;
    }
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,
        4,
        EGL_CONTEXT_MINOR_VERSION,
        5,
        EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
#if defined(SORVEN_DCHECK_IS_ON) && SORVEN_DCHECK_IS_ON
        EGL_CONTEXT_OPENGL_DEBUG,
        EGL_TRUE,
#endif
        EGL_NONE,
    };
    // No config is needed because the context is never bound to a surface.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        setWhy(why, "no OpenGL 4.5 core context: " + hexError(eglGetError()));
        release();
        return nullptr;
    }
    std::unique_ptr<EglContext> result(new EglContext(display, context));
    if (!result->makeCurrent()) {
        setWhy(why, "eglMakeCurrent failed: " + hexError(eglGetError()));
        // No release here: result's destructor destroys the context and takes back the count.
        return nullptr;
    }
    GLInfo& info = result->info_;
    info.vendor = glText(GL_VENDOR);
    info.renderer = glText(GL_RENDERER);
    info.version = glText(GL_VERSION);
    info.shadingLanguageVersion = glText(GL_SHADING_LANGUAGE_VERSION);
    // These queries read the current context, so they work only after makeCurrent has succeeded.
    glGetIntegerv(GL_MAJOR_VERSION, &info.majorVersion);
    glGetIntegerv(GL_MINOR_VERSION, &info.minorVersion);
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    info.coreProfile = (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
    GLint extensionCount = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensionCount);
    // A core profile has no single extension string; the names are read one by one by index.
    for (GLint i = 0; i < extensionCount; ++i) {
        if (const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))))
            info.extensions.emplace_back(name);
    }
    return result;
}

EglContext::~EglContext() {
    // EGL puts off destroying a context that is still current, so it is unbound first. This sees
    // only the calling thread's binding, so the destructor belongs on the thread where the context
    // is current.
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    RecursiveMutexLock lock(displaysMutex());
    eglDestroyContext(display_, context_);
    auto& live = liveContexts();
    if (--live[display_] == 0) {
        live.erase(display_);
        eglTerminate(display_);
    }
}

bool EglContext::makeCurrent() const {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

}  // namespace sorven::gpu
