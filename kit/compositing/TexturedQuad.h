// A rectangle of the target covered by a texture (an overlay, the
// watermark), optionally masked by the person mask so that it is seen behind
// the person. Made per frame, never changed; used on the encoding queue.
#pragma once

#include <memory>
#include <optional>

#include "kit/compositing/Renderable.h"
#include "kit/core/Rect.h"
#include "kit/media/gpu/Texture.h"

namespace sorven {

class TexturedQuad final : public Renderable {
public:
    // `bounds` in target pixels (origin bottom-left, y up); the mask's part
    // that matches the quad in normalized coordinates (y up).
    TexturedQuad(Rect bounds, std::shared_ptr<gpu::Texture> texture,
                 std::shared_ptr<gpu::Texture> maskTexture = nullptr,
                 std::optional<Rect> maskTextureCoordinates = std::nullopt)
        : bounds_(bounds),
          texture_(std::move(texture)),
          maskTexture_(std::move(maskTexture)),
          maskTextureCoordinates_(maskTextureCoordinates) {}

    const Rect& bounds() const { return bounds_; }
    const std::shared_ptr<gpu::Texture>& texture() const { return texture_; }
    const std::shared_ptr<gpu::Texture>& maskTexture() const { return maskTexture_; }
    const std::optional<Rect>& maskTextureCoordinates() const { return maskTextureCoordinates_; }

    StateType renderPipelineStateType() const override {
        return maskTexture_ ? StateType::maskedTexture : StateType::texture;
    }
    std::string_view typeName() const override { return "TexturedQuad"; }
    // Without mask four TextureVertex, with mask four MaskedTextureVertex
    // (a mask without coordinates reads (0, 1) everywhere), at buffer 2.
    void setVertexData(gpu::RenderCommandEncoder& encoder) const override;
    void setFragmentData(gpu::RenderCommandEncoder& encoder) override;

private:
    const Rect bounds_;
    const std::shared_ptr<gpu::Texture> texture_;
    const std::shared_ptr<gpu::Texture> maskTexture_;
    const std::optional<Rect> maskTextureCoordinates_;
};

}  // namespace sorven
