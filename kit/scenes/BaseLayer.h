// A scene's bottom layer: one camera layer or one screen layer, never both
// and never another kind. Generic over the two layer types; a scene holds
// BaseLayer<shared_ptr<OverlayCamera>, shared_ptr<OverlayScreen>>. It has no
// equality and no coding of its own: the scene writes the held overlay.
#pragma once

#include <variant>

namespace sorven {

template <class CameraLayer, class ScreenLayer>
class BaseLayer {
public:
    static BaseLayer camera(CameraLayer layer) { return BaseLayer(std::in_place_index<0>, std::move(layer)); }
    static BaseLayer screen(ScreenLayer layer) { return BaseLayer(std::in_place_index<1>, std::move(layer)); }

    // The held camera layer; null when this is a screen layer.
    const CameraLayer* cameraLayer() const { return std::get_if<0>(&value_); }
    // The held screen layer; null when this is a camera layer.
    const ScreenLayer* screenLayer() const { return std::get_if<1>(&value_); }

private:
    template <std::size_t I, class T>
    BaseLayer(std::in_place_index_t<I> index, T layer) : value_(index, std::move(layer)) {}

    std::variant<CameraLayer, ScreenLayer> value_;
};

}  // namespace sorven
