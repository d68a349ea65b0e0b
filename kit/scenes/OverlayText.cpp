#include "kit/scenes/OverlayText.h"

#include <nlohmann/json.hpp>

#include "kit/scenes/ContentHash.h"
#include "kit/scenes/JsonReader.h"
#include "kit/scenes/OverlayPosition.h"

namespace sorven {

using nlohmann::json;

namespace {
template <class T>
json orNull(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}
}  // namespace

std::size_t OverlayText::Content::hash() const {
    return ContentHash()
        .add(text)
        .add(fontName)
        .add(fontSize)
        .add(textColor)
        .add(position)
        .add(isMasked)
        .add(isBold)
        .add(isItalic)
        .add(isUnderlined)
        .add(controlSizeValue)
        .add(controlFontValue)
        .add(controlStyleValue)
        .add(controlColorValue)
        .add(controlMaskValue)
        .value();
}

OverlayText::Content OverlayText::content() const {
    std::lock_guard lock(mutex_);
    return content_;
}

void OverlayText::setContent(Content content) {
    std::lock_guard lock(mutex_);
    std::swap(content_, content);
}

void OverlayText::update(const std::function<void(Content&)>& change) {
    std::lock_guard lock(mutex_);
    change(content_);
}

std::string OverlayText::description() const { return "OverlayText<\"" + content().text.value_or("???") + "\">"; }

bool OverlayText::isEqual(const Overlay& other) const {
    const auto* text = dynamic_cast<const OverlayText*>(&other);
    return text && *this == *text;
}

std::shared_ptr<OverlayText> OverlayText::copyLayer() const {
    return std::make_shared<OverlayText>(makeUuidBytes(), content());
}

void OverlayText::encode(json& object) const {
    Overlay::encode(object);
    const auto stored = content();
    object["text"] = orNull(stored.text);
    object["fontName"] = orNull(stored.fontName);
    object["fontSize"] = orNull(stored.fontSize);
    object["textColor"] = orNull(stored.textColor);
    object["position"] = stored.position ? overlayPositionJson(*stored.position) : json(nullptr);
    object["isMasked"] = orNull(stored.isMasked);
    object["isBold"] = orNull(stored.isBold);
    object["isItalic"] = orNull(stored.isItalic);
    object["isUnderlined"] = orNull(stored.isUnderlined);
    object["controlSizeValue"] = orNull(stored.controlSizeValue);
    object["controlFontValue"] = orNull(stored.controlFontValue);
    object["controlStyleValue"] = orNull(stored.controlStyleValue);
    object["controlColorValue"] = orNull(stored.controlColorValue);
    object["controlMaskValue"] = orNull(stored.controlMaskValue);
}

std::shared_ptr<OverlayText> OverlayText::decode(const JsonReader& reader) {
    const auto id = decodeId(reader);
    Content content;
    content.text = reader.stringIfPresent("text");
    content.fontName = reader.stringIfPresent("fontName");
    content.fontSize = reader.numberIfPresent("fontSize");
    content.textColor = reader.integerIfPresent("textColor");
    if (const json* position = reader.find("position"))
        content.position = overlayPositionFromJson(*position, JsonCodingPath(reader.path(), "position"));
    content.isMasked = reader.booleanIfPresent("isMasked");
    content.isBold = reader.booleanIfPresent("isBold");
    content.isItalic = reader.booleanIfPresent("isItalic");
    content.isUnderlined = reader.booleanIfPresent("isUnderlined");
    content.controlSizeValue = reader.numberIfPresent("controlSizeValue");
    content.controlFontValue = reader.stringIfPresent("controlFontValue");
    content.controlStyleValue = reader.stringIfPresent("controlStyleValue");
    content.controlColorValue = reader.numberIfPresent("controlColorValue");
    content.controlMaskValue = reader.stringIfPresent("controlMaskValue");
    return std::make_shared<OverlayText>(id, std::move(content));
}

}  // namespace sorven
