// Helpers around encoders and command buffers: small values passed inline
// (a record or an array of records, as count times stride), scopes that open
// an encoder, run a body with it and end it (nothing happens when it cannot
// be opened), the render pass of a list of attachments, and the RGBA to
// YCbCr conversion of a composed frame. They run on the thread that encodes
// the frame and keep no state.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "kit/media/gpu/CommandBuffer.h"
#include "kit/media/gpu/PipelineState.h"
#include "kit/media/gpu/RenderPassDescriptor.h"

namespace sorven::gpu {

template <class T>
requires std::is_trivially_copyable_v<T>
void setVertexValue(RenderCommandEncoder& encoder, const T& value, std::size_t index) {
    encoder.setVertexBytes(&value, sizeof(T), index);
}
template <class T>
requires std::is_trivially_copyable_v<T>
void setVertexValue(RenderCommandEncoder& encoder, std::span<const T> values, std::size_t index) {
    encoder.setVertexBytes(values.data(), values.size() * sizeof(T), index);
}
template <class T>
requires std::is_trivially_copyable_v<T>
void setFragmentValue(RenderCommandEncoder& encoder, const T& value, std::size_t index) {
    encoder.setFragmentBytes(&value, sizeof(T), index);
}
template <class T>
requires std::is_trivially_copyable_v<T>
void setFragmentValue(RenderCommandEncoder& encoder, std::span<const T> values, std::size_t index) {
    encoder.setFragmentBytes(values.data(), values.size() * sizeof(T), index);
}

// Nothing happens for an absent pass or when no encoder can be opened.
void encodeRenderPass(CommandBuffer& buffer, const RenderPassDescriptor* pass,
                      const std::function<void(RenderCommandEncoder&)>& body);
void encodeCompute(CommandBuffer& buffer, const std::function<void(ComputeCommandEncoder&)>& body);
void encodeBlit(CommandBuffer& buffer, const std::function<void(BlitCommandEncoder&)>& body);

// Attachment i gets textures[i], storeActions[i] and loadActions[i]; the
// action lists must be at least as long as the texture list.
RenderPassDescriptor makeRenderPassDescriptor(const std::vector<std::shared_ptr<Texture>>& textures,
                                              const std::vector<StoreAction>& storeActions,
                                              const std::vector<LoadAction>& loadActions);

// Threadgroups of 16 x 16 covering every pixel of a width x height frame.
GridSize rgbaToYCbCrThreadgroups(std::int64_t width, std::int64_t height);
inline constexpr GridSize rgbaToYCbCrThreadsPerThreadgroup{16, 16, 1};

// Encodes the conversion of `rgba` into the luma (r8Unorm, full size) and
// CbCr (rg8Unorm, half size rounded up) planes of a full-range 4:2:0
// picture with the kernel of makeRgbaToYCbCrPipelineState. Nothing is
// encoded without a state or when no compute encoder can be opened.
void encodeRGBAToYCbCr(CommandBuffer& buffer, const std::shared_ptr<const ComputePipelineState>& state,
                       const std::shared_ptr<Texture>& rgba, const std::shared_ptr<Texture>& y,
                       const std::shared_ptr<Texture>& cbCr);

}  // namespace sorven::gpu
