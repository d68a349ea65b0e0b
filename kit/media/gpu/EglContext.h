// One OpenGL 4.5 core context on an EGL display, with no surface: the GPU
// layer renders only into textures. Created, made current, used and
// destroyed on the GPU owner thread of the device that keeps it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorven::gpu {

// What a context reports about its GL implementation.
struct GLInfo {
    std::string vendor;
    std::string renderer;  // GL_RENDERER: the device's name
    std::string version;   // GL_VERSION text
    std::string shadingLanguageVersion;
    int majorVersion = 0;
    int minorVersion = 0;
    bool coreProfile = false;
    std::vector<std::string> extensions;

    bool hasExtension(std::string_view name) const;
    bool atLeast(int major, int minor) const {
        return majorVersion > major || (majorVersion == major && minorVersion >= minor);
    }
};

class EglContext {
public:
    // The platform's default GPU: the surfaceless Mesa platform (no display
    // server needed). Nothing when EGL offers none; `why` says what failed.
    static std::unique_ptr<EglContext> openDefault(std::string* why = nullptr);
    // A context on every GPU that EGL enumerates, in EGL's order; GPUs on
    // which no context can be made are left out.
    static std::vector<std::unique_ptr<EglContext>> openAllDevices();

    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    // Binds the context to the calling thread (done once when opened).
    bool makeCurrent() const;
    const GLInfo& info() const { return info_; }

private:
    EglContext(void* display, void* context) : display_(display), context_(context) {}
    static std::unique_ptr<EglContext> open(void* display, std::string* why);

    void* display_;
    void* context_;
    GLInfo info_;
};

}  // namespace sorven::gpu
