/*
 * Guards an image layer's stored fields and its loaded picture with one mutex, and derives
 * comparison, copies and JSON from the stored fields alone. Comparing, copying and encoding start
 * from content(), a copy taken under the lock, and then work with the mutex free. decode fills a
 * Content first and builds the layer last, so a failing key leaves no half-read layer behind.
 */
#include "kit/scenes/OverlayImage.h"
#include "kit/platform/Mutex.h"

#include <nlohmann/json.hpp>

#include "kit/scenes/ContentHash.h"
#include "kit/scenes/JsonReader.h"
#include "kit/scenes/JsonWriting.h"
#include "kit/scenes/OverlayPosition.h"

namespace sorven {

using nlohmann::json;

// Feeds in the same seven fields that the defaulted == compares. Leaving a field out would only
// cost collisions, but adding a value that == ignores would let equal contents hash differently.
std::size_t OverlayImage::Content::hash() const {
    return ContentHash()
        .add(imageName)
        .add(opacity)
        .add(position)
        .add(isMasked)
        .add(controlRatioValue)
        .add(controlOpacityValue)
        .add(controlMaskValue)
        .value();
}

OverlayImage::Content OverlayImage::content() const {
    MutexLock lock(mutex_);
    return content_;
}

void OverlayImage::setContent(Content content) {
    MutexLock lock(mutex_);
    std::swap(content_, content);
}

void OverlayImage::update(const std::function<void(Content&)>& change) {
    MutexLock lock(mutex_);
    // Runs with mutex_ held, so calling content() from inside would lock it twice. If it throws,
    // the changes made so far stay.
    change(content_);
}

SceneImages::ImagePtr OverlayImage::image() const {
    MutexLock lock(mutex_);
    return image_;
}

void OverlayImage::setImage(SceneImages::ImagePtr image) {
    MutexLock lock(mutex_);
    image_.swap(image);
}

std::string OverlayImage::description() const { return "OverlayImage<" + content().imageName.value_or("???") + ">"; }

SceneImages::ImagePtr OverlayImage::getIcon() const { return image() ? type().iconOn() : type().iconOff(); }

bool OverlayImage::isEqual(const Overlay& other) const {
    const auto* image = dynamic_cast<const OverlayImage*>(&other);
    // Each side is copied under its own lock in turn, so the two mutexes are never held together.
    return image && *this == *image;
}

std::shared_ptr<OverlayImage> OverlayImage::copyLayer() const {
    return std::make_shared<OverlayImage>(makeUuidBytes(), content());
}

void OverlayImage::encode(json& object) const {
    Overlay::encode(object);
    const auto stored = content();
    object["imageName"] = jsonOrNull(stored.imageName);
    object["opacity"] = jsonOrNull(stored.opacity);
    object["position"] = overlayPositionJson(stored.position);
    object["isMasked"] = jsonOrNull(stored.isMasked);
    object["controlRatioValue"] = jsonOrNull(stored.controlRatioValue);
    object["controlOpacityValue"] = jsonOrNull(stored.controlOpacityValue);
    object["controlMaskValue"] = jsonOrNull(stored.controlMaskValue);
}

std::shared_ptr<OverlayImage> OverlayImage::decode(const JsonReader& reader) {
    const auto id = decodeId(reader);
    Content content;
    content.imageName = reader.stringIfPresent("imageName");
    content.opacity = reader.numberIfPresent("opacity");
    const JsonCodingPath positionPath(reader.path(), "position");
    content.position = overlayPositionFromJson(reader.require("position", "Dictionary"), positionPath);
    content.isMasked = reader.booleanIfPresent("isMasked");
    content.controlRatioValue = reader.numberIfPresent("controlRatioValue");
    content.controlOpacityValue = reader.numberIfPresent("controlOpacityValue");
    content.controlMaskValue = reader.stringIfPresent("controlMaskValue");
    // No picture is set here, so getIcon gives the off icon until setImage supplies one.
    return std::make_shared<OverlayImage>(id, std::move(content));
}

}  // namespace sorven
