/*
 * Answers connection and icon questions for layers by joining the scene classes with the
 * connection group. The group is wrapped in a function that a camera layer calls for the device it
 * shows, so the layer needs no knowledge of the group. Icons of other kinds come straight from the
 * layer.
 */
#include "kit/livescenes/LayerLinkStatus.h"

#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/scenes/OverlayText.h"
#include "kit/scenes/OverlayVideo.h"

namespace sorven {

namespace {
// The icon of a kind that needs no link to tell.
SceneImages::ImagePtr ownIcon(const Overlay& layer, const DisplaysAndWindowsBrowsing& screens) {
    if (const auto* screen = dynamic_cast<const OverlayScreen*>(&layer)) return screen->getIcon(screens);
    if (const auto* image = dynamic_cast<const OverlayImage*>(&layer)) return image->getIcon();
    if (const auto* text = dynamic_cast<const OverlayText*>(&layer)) return text->getIcon();
    if (const auto* video = dynamic_cast<const OverlayVideo*>(&layer)) return video->getIcon();
    return nullptr;
}
}  // namespace

OverlayCamera::IsPhoneConnected phoneLinkedIn(const ConnectionGroup& group) {
    // Holds the group by reference: the group must outlive the returned function, and each call
    // sees its state at that moment.
    return [&group](const NetworkDevice& device) { return group.isNetworkDeviceConnected(device); };
}

bool isConnected(const OverlayCamera& layer, const ConnectionGroup& group) {
    return layer.isConnected(phoneLinkedIn(group));
}

SceneImages::ImagePtr getIcon(const OverlayCamera& layer, const ConnectionGroup& group) {
    return layer.getIcon(phoneLinkedIn(group));
}

SceneImages::ImagePtr layerIcon(const Overlay& layer, const ConnectionGroup& group,
                                const DisplaysAndWindowsBrowsing& screens) {
    // Cameras are handled first because ownIcon does not know them and would return null.
    if (const auto* camera = dynamic_cast<const OverlayCamera*>(&layer)) return getIcon(*camera, group);
    return ownIcon(layer, screens);
}

}  // namespace sorven
