/*
 * Guards the fourteen stored fields of a text layer with one mutex and moves them in and out as a
 * single Content value. Describing, copying and encoding each take that value once through
 * content(), so they see fields of the same moment and hold no lock while they work. decode fills
 * a local Content key by key and builds the layer only when the reads have succeeded.
 */
#include "kit/scenes/OverlayText.h"
#include "kit/platform/Mutex.h"

#include <nlohmann/json.hpp>

#include "kit/scenes/ContentHash.h"
#include "kit/scenes/JsonReader.h"
#include "kit/scenes/JsonWriting.h"
#include "kit/scenes/OverlayPosition.h"

namespace sorven {

using nlohmann::json;

// Must stay in step with the defaulted ==, which compares these same fourteen fields: a value fed
// in here but not compared there would let equal contents get different hashes.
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
    MutexLock lock(mutex_);
    return content_;
}

void OverlayText::setContent(Content content) {
    MutexLock lock(mutex_);
    // The old strings leave with the parameter and are freed after the lock is released.
    std::swap(content_, content);
}

void OverlayText::update(const std::function<void(Content&)>& change) {
    MutexLock lock(mutex_);
    // An exception from the callback passes through, and fields it has already altered stay
    // altered.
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
    object["text"] = jsonOrNull(stored.text);
    object["fontName"] = jsonOrNull(stored.fontName);
    object["fontSize"] = jsonOrNull(stored.fontSize);
    object["textColor"] = jsonOrNull(stored.textColor);
    object["position"] = stored.position ? overlayPositionJson(*stored.position) : json(nullptr);
    // Null is written here, not false, because == tells an absent flag from a false one and a
    // layer read back should equal its source.
    object["isMasked"] = jsonOrNull(stored.isMasked);
    object["isBold"] = jsonOrNull(stored.isBold);
    object["isItalic"] = jsonOrNull(stored.isItalic);
    object["isUnderlined"] = jsonOrNull(stored.isUnderlined);
    object["controlSizeValue"] = jsonOrNull(stored.controlSizeValue);
    object["controlFontValue"] = jsonOrNull(stored.controlFontValue);
    object["controlStyleValue"] = jsonOrNull(stored.controlStyleValue);
    object["controlColorValue"] = jsonOrNull(stored.controlColorValue);
    object["controlMaskValue"] = jsonOrNull(stored.controlMaskValue);
}

std::shared_ptr<OverlayText> OverlayText::decode(const JsonReader& reader) {
    const auto id = decodeId(reader);
    Content content;
    content.text = reader.stringIfPresent("text");
    content.fontName = reader.stringIfPresent("fontName");
    content.fontSize = reader.numberIfPresent("fontSize");
    // JSON holds the colour as a plain decimal integer, so 0xFF8000 appears as 16744448.
    content.textColor = reader.integerIfPresent("textColor");
    // Unlike an image layer's position, this key may be missing, and the field then stays absent.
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
