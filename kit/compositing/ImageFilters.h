// The filters that draw with an image: the colour lookup (a 512 x 512 table
// of 8 x 8 tiles of 64 x 64, blue choosing the tile) mixed in by intensity,
// and the normal, screen and soft-light blends of a picture over the frame.
// Each loads its image into a GPU texture on its first draw and keeps the
// result, texture or none, for its life: a failed load is not retried and
// the draw then binds no texture. Shared by every compositor showing a
// theme; drawn only on the compositing queue, so the lazy load needs no lock.
#pragma once

#include <memory>
#include <optional>

#include "kit/compositing/Filter.h"
#include "kit/media/Image.h"
#include "kit/media/gpu/Texture.h"
#include "kit/media/gpu/TextureLoader.h"

namespace sorven {

// The image's texture on first use, labelled; none when it cannot be made.
class LazyImageTexture {
public:
    LazyImageTexture(std::shared_ptr<const Image> image, std::string label, const gpu::TextureLoader* loader)
        : image_(std::move(image)), label_(std::move(label)), loader_(loader) {}
    const std::shared_ptr<gpu::Texture>& texture();
    bool loaded() const { return texture_.has_value(); }

private:
    std::shared_ptr<const Image> image_;
    std::string label_;
    const gpu::TextureLoader* loader_;
    std::optional<std::shared_ptr<gpu::Texture>> texture_;
};

const gpu::TextureLoader* defaultTextureLoader();

class LUTFilter final : public Filter {
public:
    LUTFilter(std::shared_ptr<const Image> lutImage, double intensity = 1.0,
              const gpu::TextureLoader* loader = defaultTextureLoader())
        : intensity(intensity), lutImage_(lutImage), lutTexture_(std::move(lutImage), "LUT Texture", loader) {}
    double intensity;
    const std::shared_ptr<const Image>& lutImage() const { return lutImage_; }
    const std::shared_ptr<gpu::Texture>& lutTexture() { return lutTexture_.texture(); }

    StateType renderPipelineStateType() const override { return StateType::lutFilter; }
    std::string_view typeName() const override { return "LUTFilter"; }
    void setFragmentData(gpu::RenderCommandEncoder& encoder) override;

private:
    std::shared_ptr<const Image> lutImage_;
    LazyImageTexture lutTexture_;
};

// The three blends differ only in their state, name and texture label.
class BlendFilter : public Filter {
public:
    const std::shared_ptr<const Image>& image() const { return image_; }
    const std::shared_ptr<gpu::Texture>& texture() { return texture_.texture(); }
    void setFragmentData(gpu::RenderCommandEncoder& encoder) override;

protected:
    BlendFilter(std::shared_ptr<const Image> image, std::string label, const gpu::TextureLoader* loader)
        : image_(image), texture_(std::move(image), std::move(label), loader) {}

private:
    std::shared_ptr<const Image> image_;
    LazyImageTexture texture_;
};

class NormalBlendFilter final : public BlendFilter {
public:
    explicit NormalBlendFilter(std::shared_ptr<const Image> image,
                               const gpu::TextureLoader* loader = defaultTextureLoader())
        : BlendFilter(std::move(image), "Normal Blend Texture", loader) {}
    StateType renderPipelineStateType() const override { return StateType::normalBlendFilter; }
    std::string_view typeName() const override { return "NormalBlendFilter"; }
};

class ScreenBlendFilter final : public BlendFilter {
public:
    explicit ScreenBlendFilter(std::shared_ptr<const Image> image,
                               const gpu::TextureLoader* loader = defaultTextureLoader())
        : BlendFilter(std::move(image), "Screen Blend Texture", loader) {}
    StateType renderPipelineStateType() const override { return StateType::screenBlendFilter; }
    std::string_view typeName() const override { return "ScreenBlendFilter"; }
};

class SoftLightBlendFilter final : public BlendFilter {
public:
    explicit SoftLightBlendFilter(std::shared_ptr<const Image> image,
                                  const gpu::TextureLoader* loader = defaultTextureLoader())
        : BlendFilter(std::move(image), "Soft Light Blend Texture", loader) {}
    StateType renderPipelineStateType() const override { return StateType::softLightBlendFilter; }
    std::string_view typeName() const override { return "SoftLightBlendFilter"; }
};

}  // namespace sorven
