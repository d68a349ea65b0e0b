/*
 * Turns encoder calls into closures that make the GL calls later, when the command buffer runs
 * them with an `ExecutionContext`. Nothing here calls GL while encoding: setters, draws,
 * dispatches and copies check their arguments, capture what they need and pass through
 * `GLEncoderCore::record`. `GLEncoderCore::end` then wraps the list in the encoder's label group,
 * hands it to the command buffer in one batch and closes the encoder. The render encoder adds a
 * prologue and an epilogue that prepare and release the shared framebuffer; compute and blit pass
 * none. Buffers, textures and pipeline states are captured by shared pointer, so a recorded
 * command keeps its objects alive after the encoder is gone.
 */
#include "kit/media/gpu/GLCommandEncoders.h"

#include "kit/core/Log.h"
#include "kit/media/gpu/GLDeviceState.h"
#include "kit/media/gpu/GLFormats.h"
#include "kit/media/gpu/ShaderTypes.h"
#include "kit/platform/Check.h"

namespace sorven::gpu {

namespace {

// The length is passed explicitly, so GL does not look for a terminating null in the name.
void pushGroup(const std::string& name) {
    glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, static_cast<GLsizei>(name.size()), name.data());
}

// The switch has no default, so a compiler can warn when an enumerator lacks a case; the return
// after it only serves values outside the enum.
GLenum glBlendFactor(BlendFactor factor) {
    switch (factor) {
        case BlendFactor::zero: return GL_ZERO;
        case BlendFactor::one: return GL_ONE;
        case BlendFactor::sourceAlpha: return GL_SRC_ALPHA;
        case BlendFactor::oneMinusSourceAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::destinationAlpha: return GL_DST_ALPHA;
        case BlendFactor::oneMinusDestinationAlpha: return GL_ONE_MINUS_DST_ALPHA;
    }
    return GL_ONE;
}

GLenum glBlendOperation(BlendOperation operation) {
    switch (operation) {
        case BlendOperation::add: return GL_FUNC_ADD;
        case BlendOperation::subtract: return GL_FUNC_SUBTRACT;
        case BlendOperation::reverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOperation::min: return GL_MIN;
        case BlendOperation::max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// Called while encoding, so the recorded draw carries a plain GL mode.
GLenum glPrimitive(PrimitiveType type) {
    switch (type) {
        case PrimitiveType::point: return GL_POINTS;
        case PrimitiveType::line: return GL_LINES;
        case PrimitiveType::lineStrip: return GL_LINE_STRIP;
        case PrimitiveType::triangle: return GL_TRIANGLES;
        case PrimitiveType::triangleStrip: return GL_TRIANGLE_STRIP;
    }
    return GL_TRIANGLES;
}

// Callers drop the call when this returns false. An index past the limit would otherwise be added
// to a stage's binding base and land on a binding outside that stage's range.
bool validBufferIndex(std::size_t index) {
    SORVEN_DCHECK(index < static_cast<std::size_t>(maxBufferIndex));
    return index < static_cast<std::size_t>(maxBufferIndex);
}

bool validTextureIndex(std::size_t index) {
    SORVEN_DCHECK(index < static_cast<std::size_t>(maxTextureIndex));
    return index < static_cast<std::size_t>(maxTextureIndex);
}

}  // namespace

// MARK: - Shared

void GLEncoderCore::pushDebugGroup(std::string_view name) {
    // Counted so that `popDebugGroup` can refuse an unmatched pop and `end` can close whatever is
    // still open.
    ++openGroups_;
    record([name = std::string(name)](ExecutionContext&) { pushGroup(name); });
}

void GLEncoderCore::popDebugGroup() {
    // An unmatched pop is ignored. Recorded, it would close the group that `end` opens for the
    // label, and the pop at the end of the batch would then hit a group that belongs to someone
    // else.
    SORVEN_DCHECK(openGroups_ > 0);
    if (openGroups_ == 0) return;
    --openGroups_;
    record([](ExecutionContext&) { glPopDebugGroup(); });
}

void GLEncoderCore::record(GLCommand command) {
    SORVEN_DCHECK(!ended_);
    // Once `end` has handed the list over, a late command could no longer reach the buffer with
    // it, so it is dropped.
    if (!ended_) commands_.push_back(std::move(command));
}

void GLEncoderCore::bindInlineBytes(const void* bytes, std::size_t length, int binding) {
    // Null or empty input records nothing, so whatever was bound at this binding before stays
    // bound.
    if (!bytes || length == 0) return;
    // The bytes join the command buffer's inline block now, and the command remembers only their
    // place in it. The GL buffer holding that block is known only at execution, which is why its
    // name comes from the context.
    const std::size_t offset = buffer_->appendInlineBytes(bytes, length);
    record([offset, length, binding](ExecutionContext& context) {
        glBindBufferRange(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(binding), context.inlineBuffer,
                          static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(length));
    });
}

void GLEncoderCore::bindBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, int binding) {
    // Without a buffer, or with nothing left past the offset, the binding is cleared. An offset
    // equal to the length belongs here too, because `glBindBufferRange` rejects a size of zero.
    if (!buffer || offset >= buffer->length()) {
        record([binding](ExecutionContext&) {
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(binding), 0);
        });
        return;
    }
    // Binds from the offset to the buffer's end: a 256-byte buffer at offset 64 exposes 192 bytes
    // to the shader.
    record([buffer = std::move(buffer), offset, binding](ExecutionContext&) {
        glBindBufferRange(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(binding), buffer->glName(),
                          static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(buffer->length() - offset));
    });
}

void GLEncoderCore::end(GLCommand begin, GLCommand finish) {
    // A second call does nothing, so the batch is handed over once. Open groups are popped before
    // `ended_` is set, since `record` would refuse those pops afterwards.
    if (ended_) return;
    while (openGroups_ > 0) popDebugGroup();
    std::vector<GLCommand> all;
    // Room for the four optional extras: label push, `begin`, `finish` and label pop.
    all.reserve(commands_.size() + 4);
    // The label is read here, not when it was set, so the last `setLabel` before the end names the
    // group. It opens before `begin` and closes after `finish`, so prologue and epilogue appear
    // inside it.
    if (!label_.empty()) all.push_back([label = label_](ExecutionContext&) { pushGroup(label); });
    if (begin) all.push_back(std::move(begin));
    for (auto& command : commands_) all.push_back(std::move(command));
    if (finish) all.push_back(std::move(finish));
    if (!label_.empty()) all.push_back([](ExecutionContext&) { glPopDebugGroup(); });
    commands_.clear();
    ended_ = true;
    buffer_->appendCommands(std::move(all));
    buffer_->encoderEnded();
}

// MARK: - Render

GLRenderCommandEncoder::~GLRenderCommandEncoder() {
    // An encoder dropped without `endEncoding` is ended here; otherwise its commands would be lost
    // and the command buffer would still count an encoder as open.
    SORVEN_DCHECK(core_.ended());
    if (!core_.ended()) endEncoding();
}

void GLRenderCommandEncoder::endEncoding() {
    // Works on its own copy of the pass, because it runs after encoding, when the encoder may be
    // gone. The pass needs at least one colour attachment, and each one needs a texture.
    auto begin = [pass = pass_](ExecutionContext& context) {
        const GLuint framebuffer = context.gl.framebuffer;
        const auto count = static_cast<GLsizei>(pass.colorAttachments.size());
        GLint maxAttachments = 8;
        glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &maxAttachments);
        std::vector<GLenum> drawBuffers;
        // The framebuffer is shared by all passes, so every slot is written, not just the used
        // ones. After a pass with four attachments, a pass with two sets slots 2 and 3 to texture
        // 0 and so detaches the old textures.
        for (GLint i = 0; i < maxAttachments; ++i) {
            const GLuint texture = i < count ? pass.colorAttachments[static_cast<std::size_t>(i)].texture->glName() : 0;
            glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), texture, 0);
            if (i < count) drawBuffers.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
        }
        // Makes draw buffer i write to attachment i. The clears below address draw buffers by that
        // index, so this must come first.
        glNamedFramebufferDrawBuffers(framebuffer, count, drawBuffers.data());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        // The viewport covers the first attachment; the sizes of the others are not consulted.
        const auto& first = *pass.colorAttachments.front().texture;
        glViewport(0, 0, first.width(), first.height());
        glBindVertexArray(context.gl.emptyVertexArray);
        for (GLsizei i = 0; i < count; ++i) {
            // Blend state lives in the context and survives from earlier passes, so each pass
            // starts with it off until a pipeline state turns it on.
            glDisablei(GL_BLEND, static_cast<GLuint>(i));
            const auto& attachment = pass.colorAttachments[static_cast<std::size_t>(i)];
            // With any other load action the attachment is left as it is.
            if (attachment.loadAction != LoadAction::clear) continue;
            const GLfloat color[4] = {
                static_cast<GLfloat>(attachment.clearColor.red), static_cast<GLfloat>(attachment.clearColor.green),
                static_cast<GLfloat>(attachment.clearColor.blue), static_cast<GLfloat>(attachment.clearColor.alpha)};
            glClearNamedFramebufferfv(framebuffer, GL_COLOR, i, color);
        }
    };
    auto finish = [pass = pass_](ExecutionContext& context) {
        // Invalidation goes through the framebuffer, so it must happen while this pass's textures
        // are still attached, before the next pass replaces them. Their contents are undefined
        // afterwards.
        std::vector<GLenum> discarded;
        for (std::size_t i = 0; i < pass.colorAttachments.size(); ++i) {
            if (pass.colorAttachments[i].storeAction == StoreAction::dontCare)
                discarded.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
        }
        if (!discarded.empty())
            glInvalidateNamedFramebufferData(context.gl.framebuffer, static_cast<GLsizei>(discarded.size()),
                                             discarded.data());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    };
    core_.end(std::move(begin), std::move(finish));
}

// Null keeps the current pipeline. Otherwise the program is switched together with the blend state
// of each attachment the pipeline describes.
void GLRenderCommandEncoder::setRenderPipelineState(std::shared_ptr<const RenderPipelineState> state) {
    if (!state) return;
    core_.record([state = std::move(state)](ExecutionContext&) {
        glUseProgram(state->glProgram());
        const auto& attachments = state->colorAttachments();
        for (std::size_t i = 0; i < attachments.size(); ++i) {
            const auto& a = attachments[i];
            const auto index = static_cast<GLuint>(i);
            // Disabled explicitly, because an earlier pipeline in the same pass may have enabled
            // blending for this attachment.
            if (!a.blendingEnabled) {
                glDisablei(GL_BLEND, index);
                continue;
            }
            glEnablei(GL_BLEND, index);
            glBlendEquationSeparatei(index, glBlendOperation(a.rgbBlendOperation),
                                     glBlendOperation(a.alphaBlendOperation));
            glBlendFuncSeparatei(index, glBlendFactor(a.sourceRGBBlendFactor),
                                 glBlendFactor(a.destinationRGBBlendFactor), glBlendFactor(a.sourceAlphaBlendFactor),
                                 glBlendFactor(a.destinationAlphaBlendFactor));
        }
    });
}

// The four buffer setters differ in binding base: vertex and fragment index 0 map to the first
// binding of their own stage's base.
void GLRenderCommandEncoder::setVertexBytes(const void* bytes, std::size_t length, std::size_t index) {
    if (validBufferIndex(index))
        core_.bindInlineBytes(bytes, length, vertexBufferBindingBase + static_cast<int>(index));
}

void GLRenderCommandEncoder::setFragmentBytes(const void* bytes, std::size_t length, std::size_t index) {
    if (validBufferIndex(index))
        core_.bindInlineBytes(bytes, length, fragmentBufferBindingBase + static_cast<int>(index));
}

void GLRenderCommandEncoder::setVertexBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t index) {
    if (validBufferIndex(index))
        core_.bindBuffer(std::move(buffer), offset, vertexBufferBindingBase + static_cast<int>(index));
}

void GLRenderCommandEncoder::setFragmentBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t index) {
    if (validBufferIndex(index))
        core_.bindBuffer(std::move(buffer), offset, fragmentBufferBindingBase + static_cast<int>(index));
}

void GLRenderCommandEncoder::setVertexTexture(std::shared_ptr<Texture> texture, std::size_t index) {
    if (!validTextureIndex(index)) return;
    // Vertex textures are shifted by a base, while `setFragmentTexture` uses the index as the unit
    // directly. In both, a null texture unbinds the unit.
    const auto unit = static_cast<GLuint>(vertexTextureUnitBase + static_cast<int>(index));
    core_.record([texture = std::move(texture), unit](ExecutionContext&) {
        glBindTextureUnit(unit, texture ? texture->glName() : 0);
    });
}

void GLRenderCommandEncoder::setFragmentTexture(std::shared_ptr<Texture> texture, std::size_t index) {
    if (!validTextureIndex(index)) return;
    const auto unit = static_cast<GLuint>(index);
    core_.record([texture = std::move(texture), unit](ExecutionContext&) {
        glBindTextureUnit(unit, texture ? texture->glName() : 0);
    });
}

void GLRenderCommandEncoder::drawPrimitives(PrimitiveType type, std::size_t vertexStart, std::size_t vertexCount) {
    // An empty draw leaves no command behind.
    if (vertexCount == 0) return;
    core_.record([mode = glPrimitive(type), vertexStart, vertexCount](ExecutionContext&) {
        glDrawArrays(mode, static_cast<GLint>(vertexStart), static_cast<GLsizei>(vertexCount));
    });
}

// MARK: - Compute

GLComputeCommandEncoder::~GLComputeCommandEncoder() {
    // Same fallback as in the render encoder.
    SORVEN_DCHECK(core_.ended());
    if (!core_.ended()) endEncoding();
}

void GLComputeCommandEncoder::endEncoding() { core_.end(nullptr, nullptr); }

void GLComputeCommandEncoder::setComputePipelineState(std::shared_ptr<const ComputePipelineState> state) {
    // Stored even when null, so that later dispatches are dropped instead of running with the
    // program bound before.
    state_ = state;
    if (!state) return;
    core_.record([state = std::move(state)](ExecutionContext&) { glUseProgram(state->glProgram()); });
}

void GLComputeCommandEncoder::setBytes(const void* bytes, std::size_t length, std::size_t index) {
    if (validBufferIndex(index))
        core_.bindInlineBytes(bytes, length, computeBufferBindingBase + static_cast<int>(index));
}

void GLComputeCommandEncoder::setBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t index) {
    if (validBufferIndex(index))
        core_.bindBuffer(std::move(buffer), offset, computeBufferBindingBase + static_cast<int>(index));
}

void GLComputeCommandEncoder::setTexture(std::shared_ptr<Texture> texture, std::size_t index) {
    if (!validTextureIndex(index)) return;
    const auto unit = static_cast<GLuint>(index);
    core_.record([texture = std::move(texture), unit](ExecutionContext&) {
        // The texture goes to the sampler unit and the image unit of the same number, so a kernel
        // can either sample it or load and store texels. Null has to clear both.
        if (!texture) {
            glBindTextureUnit(unit, 0);
            glBindImageTexture(unit, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R8);
            return;
        }
        glBindTextureUnit(unit, texture->glName());
        // Image access needs the storage format spelled out, so it is looked up from the texture's
        // own format. Only level 0 is bound.
        glBindImageTexture(unit, texture->glName(), 0, GL_FALSE, 0, GL_READ_WRITE,
                           glFormat(texture->format()).internalFormat);
    });
}

void GLComputeCommandEncoder::dispatchThreadgroups(GridSize threadgroups, GridSize threadsPerThreadgroup) {
    // A GL kernel fixes its threadgroup size in its source; asking for
    // another one is an encoding error.
    SORVEN_DCHECK(state_ && state_->threadsPerThreadgroup() == threadsPerThreadgroup);
    // One zero dimension means no work at all. The counts are groups, not threads: 3 x 2 x 1
    // groups of a kernel sized 8 x 8 x 1 cover 24 x 16 threads.
    if (!state_ || threadgroups.width == 0 || threadgroups.height == 0 || threadgroups.depth == 0) return;
    core_.record([threadgroups](ExecutionContext&) {
        glDispatchCompute(static_cast<GLuint>(threadgroups.width), static_cast<GLuint>(threadgroups.height),
                          static_cast<GLuint>(threadgroups.depth));
        // What a dispatch writes is seen by whatever comes after it, as with
        // the serial dispatches of a compute pass.
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    });
}

// MARK: - Blit

GLBlitCommandEncoder::~GLBlitCommandEncoder() {
    SORVEN_DCHECK(core_.ended());
    if (!core_.ended()) endEncoding();
}

void GLBlitCommandEncoder::endEncoding() { core_.end(nullptr, nullptr); }

// Copies texels one to one between level 0 images, without scaling or blending; the region gives
// source corner and size, x and y the destination corner.
void GLBlitCommandEncoder::copyTexture(std::shared_ptr<Texture> source, TextureRegion region,
                                       std::shared_ptr<Texture> destination, int x, int y) {
    if (!source || !destination) return;
    core_.record([source = std::move(source), region, destination = std::move(destination), x, y](ExecutionContext&) {
        glCopyImageSubData(source->glName(), GL_TEXTURE_2D, 0, region.x, region.y, 0, destination->glName(),
                           GL_TEXTURE_2D, 0, x, y, 0, region.width, region.height, 1);
    });
}

// Makes earlier shader writes visible to later texture transfers, including those through pixel
// buffers. The barrier is not limited to this texture, which is captured only to keep it alive
// until the command is destroyed.
void GLBlitCommandEncoder::synchronize(std::shared_ptr<Texture> texture) {
    if (!texture) return;
    core_.record([texture = std::move(texture)](ExecutionContext&) {
        glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT | GL_PIXEL_BUFFER_BARRIER_BIT);
    });
}

}  // namespace sorven::gpu
