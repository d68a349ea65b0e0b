/*
 * Holds the shared display or window behind a mutex and checks it against what a browser lists.
 * source() returns a copy, so the lookup, the icon and the encoding work on one snapshot without
 * holding the lock. decode reads the id and the source before it builds the layer, so a failure
 * leaves nothing half-made.
 */
#include "kit/scenes/OverlayScreen.h"
#include "kit/platform/Mutex.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "kit/scenes/JsonReader.h"

namespace sorven {

OverlayScreen::OverlayScreen(ScreenCaptureSessionInputType source)
    : Overlay(OverlayType::screen, makeUuidBytes()), source_(std::move(source)) {}

ScreenCaptureSessionInputType OverlayScreen::source() const {
    MutexLock lock(mutex_);
    return source_;
}

void OverlayScreen::setSource(ScreenCaptureSessionInputType source) {
    MutexLock lock(mutex_);
    std::swap(source_, source);
}

bool OverlayScreen::isSourceAvailable(const DisplaysAndWindowsBrowsing& browser) const {
    const auto current = source();
    if (const auto* display = current.asDisplay()) {
        const auto displays = browser.displays();
        // Only the id decides the match.
        return std::find(displays.begin(), displays.end(), display->id) != displays.end();
    }
    if (const auto* window = current.asWindow()) {
        const auto windows = browser.windowIDs();
        // The wrapped id never equals an empty optional, so even window id 0 matches only a listed
        // 0.
        return std::find(windows.begin(), windows.end(), std::optional<std::uint32_t>(window->id)) != windows.end();
    }
    return false;
}

SceneImages::ImagePtr OverlayScreen::getIcon(const DisplaysAndWindowsBrowsing& browser) const {
    return isSourceAvailable(browser) ? type().iconOn() : type().iconOff();
}

// The one-argument constructor makes the fresh id; the other one would have to be given an id.
std::shared_ptr<OverlayScreen> OverlayScreen::copyLayer() const { return std::make_shared<OverlayScreen>(source()); }

void OverlayScreen::encode(nlohmann::json& object) const {
    Overlay::encode(object);
    object["source"] = source().toJson();
}

std::shared_ptr<OverlayScreen> OverlayScreen::decode(const JsonReader& reader) {
    const auto id = decodeId(reader);
    const JsonCodingPath sourcePath(reader.path(), "source");
    auto source = ScreenCaptureSessionInputType::fromJson(reader.require("source", "Dictionary"), sourcePath);
    return std::make_shared<OverlayScreen>(id, std::move(source));
}

}  // namespace sorven
