#include "kit/media/gpu/Device.h"

#include <chrono>
#include <cstring>
#include <sstream>
#include <vector>

#include "kit/core/Log.h"
#include "kit/media/gpu/DeviceChoice.h"
#include "kit/media/gpu/GLCommandBuffer.h"
#include "kit/media/gpu/GLDeviceState.h"
#include "kit/media/gpu/GLFormats.h"
#include "kit/media/gpu/ShaderSources.h"

namespace sorven::gpu {

namespace {

// How long the GPU thread waits before looking at a fence again. Short: a
// frame's completion is on the live path.
constexpr auto fencePollInterval = std::chrono::microseconds(250);

void labelObject(GLenum identifier, GLuint name, const std::string& label) {
    if (!label.empty()) glObjectLabel(identifier, name, static_cast<GLsizei>(label.size()), label.data());
}

GLuint compile(GLenum stage, const std::string& body, std::string* log) {
    const std::string source = completeShaderSource(body);
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string text2(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, text2.data());
    if (log) *log = text2.c_str();
    glDeleteShader(shader);
    return 0;
}

GLuint link(std::initializer_list<GLuint> shaders, std::string* log) {
    GLuint program = glCreateProgram();
    for (GLuint shader : shaders) glAttachShader(program, shader);
    glLinkProgram(program);
    for (GLuint shader : shaders) {
        glDetachShader(program, shader);
        glDeleteShader(shader);
    }
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return program;
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, text.data());
    if (log) *log = text.c_str();
    glDeleteProgram(program);
    return 0;
}

void APIENTRY debugOutput(GLenum, GLenum type, GLuint, GLenum severity, GLsizei length, const GLchar* message,
                          const void* user) {
    if (type != GL_DEBUG_TYPE_ERROR && severity != GL_DEBUG_SEVERITY_HIGH) return;
    auto* state = static_cast<GLDeviceState*>(const_cast<void*>(user));
    state->errors.emplace_back(message, length > 0 ? static_cast<std::size_t>(length) : std::strlen(message));
}

}  // namespace

// MARK: - GPU-thread state

bool GLDeviceState::setUp() {
    if (!context || !context->makeCurrent()) return false;
    glCreateVertexArrays(1, &emptyVertexArray);
    glCreateFramebuffers(1, &framebuffer);
    glGetIntegerv(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, &storageBufferAlignment);
    // Powers of two by the GL rules; anything else is taken as the common maximum.
    if (storageBufferAlignment <= 0 || (storageBufferAlignment & (storageBufferAlignment - 1)) != 0)
        storageBufferAlignment = 256;
    // Pixel (0, 0) is the top-left texel of a render target, as in the
    // compositing code's coordinates, and depth runs 0 to 1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    hasDebugOutput = context->info().atLeast(4, 3) || context->info().hasExtension("GL_KHR_debug");
    if (hasDebugOutput) {
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(debugOutput, this);
    }
    return takeErrors().empty();
}

GLDeviceState::~GLDeviceState() {
    if (!context) return;
    for (auto& entry : inFlight) glDeleteSync(entry.fence);
    if (hasDebugOutput) glDebugMessageCallback(nullptr, nullptr);
    if (!freeInlineBuffers.empty())
        glDeleteBuffers(static_cast<GLsizei>(freeInlineBuffers.size()), freeInlineBuffers.data());
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteVertexArrays(1, &emptyVertexArray);
    glFinish();
    context.reset();
    eglReleaseThread();
}

std::string GLDeviceState::takeErrors() {
    std::string text;
    for (GLenum code = glGetError(); code != GL_NO_ERROR; code = glGetError()) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "GL error 0x%04X", code);
        if (!text.empty()) text += "; ";
        text += hex;
    }
    for (auto& message : errors) {
        if (!text.empty()) text += "; ";
        text += message;
    }
    errors.clear();
    return text;
}

std::string completeShaderSource(const std::string& body) {
    // #extension lines must come before any other token, so they move up to
    // follow the version; an empty line keeps the body's line numbers.
    std::string extensions;
    std::string rest;
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line.compare(first, 10, "#extension") == 0) {
            extensions += line + "\n";
            rest += "\n";
        } else {
            rest += line + "\n";
        }
    }
    std::string source = "#version 450 core\n" + extensions + "#define SORVEN_GLSL 1\n";
    source += embedded::ShaderTypes_h;
    source += "\n#line 1\n";
    source += rest;
    return source;
}

// MARK: - Device

Device::Device(std::unique_ptr<ThreadQueue> queue, std::string name)
    : queue_(std::move(queue)), name_(std::move(name)), gl_(std::make_unique<GLDeviceState>()) {}

std::shared_ptr<Device> Device::createSystemDefault(std::string* why) {
    EglDeviceSource source;
    return create(source, why);
}

std::shared_ptr<Device> Device::create(DeviceSource& source, std::string* why) {
    auto queue = std::make_unique<ThreadQueue>(std::string(queueLabel));
    std::string failure;
    auto candidate = queue->sync([&]() -> std::optional<DeviceCandidate> {
        auto defaultDevice = source.openDefault(&failure);
        if (!defaultDevice) return std::nullopt;
        std::vector<DeviceCandidate> listed;
        const auto choice = chooseDevice(defaultDevice->name, [&] {
            listed = source.openListed();
            std::vector<std::string> names;
            for (const auto& c : listed) names.push_back(c.name);
            return names;
        });
        if (choice && !choice->isDefault) return std::move(listed[choice->listedIndex]);
        return defaultDevice;
        // Contexts not chosen are destroyed here, on the thread they were made on.
    });
    if (!candidate) {
        queue->stop();
        if (why) *why = failure;
        return nullptr;
    }
    std::shared_ptr<Device> device(new Device(std::move(queue), candidate->name));
    device->info_ = candidate->context->info();
    const bool ready = device->queue_->sync([&] {
        device->gl_->context = std::move(candidate->context);
        const bool usable = device->gl_->setUp();
        device->storageBufferAlignment_ = static_cast<std::size_t>(device->gl_->storageBufferAlignment);
        return usable;
    });
    if (!ready) {
        if (why) *why = "the GL context of " + device->name_ + " is unusable";
        return nullptr;
    }
    return device;
}

Device::~Device() {
    auto teardown = [this] { gl_.reset(); };
    if (queue_->isCurrent()) {
        teardown();
    } else {
        queue_->sync(teardown);
    }
    queue_->stop();
}

GLDeviceState& Device::glState() const {
    SORVEN_DCHECK_RUN_ON(*queue_);
    return *gl_;
}

void Device::runOnGPUThread(std::function<void()> glWork) {
    if (queue_->isCurrent()) {
        glWork();
        return;
    }
    // The task holds no reference to the device: the device then always ends
    // on a thread that can join the GPU thread, never inside one of its tasks
    // (which would leave the thread to finish on its own, perhaps while the
    // process exits). A device that ends first runs this before tearing down.
    queue_->post(std::move(glWork));
}

std::shared_ptr<CommandQueue> Device::makeCommandQueue(std::string label) {
    return std::make_shared<CommandQueue>(shared_from_this(), std::move(label));
}

std::shared_ptr<Texture> Device::makeTexture(const TextureDescriptor& descriptor) {
    if (descriptor.width < 1 || descriptor.height < 1 || descriptor.width > Texture::maxDimension ||
        descriptor.height > Texture::maxDimension)
        return nullptr;
    const GLuint name = queue_->sync([&] {
        SORVEN_DCHECK_RUN_ON(*queue_);
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, glFormat(descriptor.format).internalFormat, descriptor.width, descriptor.height);
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        labelObject(GL_TEXTURE, texture, descriptor.label);
        if (!gl_->takeErrors().empty()) {
            glDeleteTextures(1, &texture);
            return GLuint{0};
        }
        return texture;
    });
    if (name == 0) return nullptr;
    return std::shared_ptr<Texture>(new Texture(shared_from_this(), descriptor, name, true));
}

std::shared_ptr<Texture> Device::wrapTexture(unsigned name, const TextureDescriptor& descriptor) {
    if (name == 0 || descriptor.width < 1 || descriptor.height < 1 || descriptor.width > Texture::maxDimension ||
        descriptor.height > Texture::maxDimension)
        return nullptr;
    return std::shared_ptr<Texture>(new Texture(shared_from_this(), descriptor, name, false));
}

std::shared_ptr<Buffer> Device::makeBuffer(std::size_t length, std::string label) {
    if (length == 0 || length > (std::size_t{1} << 31)) return nullptr;
    const GLuint name = queue_->sync([&] {
        SORVEN_DCHECK_RUN_ON(*queue_);
        GLuint buffer = 0;
        glCreateBuffers(1, &buffer);
        glNamedBufferData(buffer, static_cast<GLsizeiptr>(length), nullptr, GL_DYNAMIC_DRAW);
        labelObject(GL_BUFFER, buffer, label);
        if (!gl_->takeErrors().empty()) {
            glDeleteBuffers(1, &buffer);
            return GLuint{0};
        }
        return buffer;
    });
    if (name == 0) return nullptr;
    return std::shared_ptr<Buffer>(new Buffer(shared_from_this(), length, std::move(label), name));
}

std::shared_ptr<RenderPipelineState> Device::makeRenderPipelineState(const RenderPipelineDescriptor& descriptor,
                                                                     std::string* error) {
    const GLuint program = queue_->sync([&]() -> GLuint {
        SORVEN_DCHECK_RUN_ON(*queue_);
        GLuint vertex = compile(GL_VERTEX_SHADER, descriptor.vertexSource, error);
        if (!vertex) return 0;
        GLuint fragment = compile(GL_FRAGMENT_SHADER, descriptor.fragmentSource, error);
        if (!fragment) {
            glDeleteShader(vertex);
            return 0;
        }
        GLuint linked = link({vertex, fragment}, error);
        if (linked) labelObject(GL_PROGRAM, linked, descriptor.label);
        gl_->takeErrors();
        return linked;
    });
    if (program == 0) return nullptr;
    return std::shared_ptr<RenderPipelineState>(new RenderPipelineState(shared_from_this(), descriptor, program));
}

std::shared_ptr<ComputePipelineState> Device::makeComputePipelineState(const ComputePipelineDescriptor& descriptor,
                                                                       std::string* error) {
    GridSize size;
    const GLuint program = queue_->sync([&]() -> GLuint {
        SORVEN_DCHECK_RUN_ON(*queue_);
        GLuint kernel = compile(GL_COMPUTE_SHADER, descriptor.source, error);
        if (!kernel) return 0;
        GLuint linked = link({kernel}, error);
        if (linked) {
            labelObject(GL_PROGRAM, linked, descriptor.label);
            GLint local[3] = {1, 1, 1};
            glGetProgramiv(linked, GL_COMPUTE_WORK_GROUP_SIZE, local);
            size = {static_cast<std::size_t>(local[0]), static_cast<std::size_t>(local[1]),
                    static_cast<std::size_t>(local[2])};
        }
        gl_->takeErrors();
        return linked;
    });
    if (program == 0) return nullptr;
    return std::shared_ptr<ComputePipelineState>(
        new ComputePipelineState(shared_from_this(), descriptor.label, program, size));
}

// MARK: - Completion

void Device::trackCompletion(std::shared_ptr<GLCommandBuffer> buffer, void* fence) {
    SORVEN_DCHECK_RUN_ON(*queue_);
    gl_->inFlight.push_back({std::move(buffer), static_cast<GLsync>(fence)});
    if (!gl_->pollScheduled) {
        gl_->pollScheduled = true;
        queue_->post([this] { pollFences(); });
    }
}

void Device::pollFences() {
    SORVEN_DCHECK_RUN_ON(*queue_);
    std::vector<std::shared_ptr<GLCommandBuffer::CompletionSignal>> signals;
    {
        // Completing the last buffer may release the last hold on the device;
        // it then ends when this block closes, not in the middle of it.
        auto self = shared_from_this();
        // Command buffers complete in the order they ran: a later fence
        // cannot signal before an earlier one.
        auto& inFlight = gl_->inFlight;
        while (!inFlight.empty()) {
            const GLenum result = glClientWaitSync(inFlight.front().fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
            if (result == GL_TIMEOUT_EXPIRED) break;
            auto entry = std::move(inFlight.front());
            inFlight.pop_front();
            glDeleteSync(entry.fence);
            signals.push_back(
                entry.buffer->complete(result == GL_WAIT_FAILED ? "waiting for the GPU failed" : std::string()));
        }
        if (inFlight.empty()) {
            gl_->pollScheduled = false;
        } else {
            // The in-flight buffers hold the device, so `this` outlives the wait.
            queue_->postAfter(fencePollInterval, [this] { pollFences(); });
        }
    }
    // Waiters are woken only now that this thread holds neither their buffers
    // nor the device: a waiter that then drops the last hold ends the device
    // on its own thread, which joins this one, instead of leaving this
    // thread to end by itself. `this` may be gone here.
    for (auto& signal : signals) signal->notify();
}

}  // namespace sorven::gpu
