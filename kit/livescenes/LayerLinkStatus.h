// Whether a scene's layers can show their content, where that depends on
// the phone links: a camera layer showing a phone is connected while the
// connection group has a phone with that device id registered. The other
// kinds answer for themselves (a screen layer asks the screens it is
// given); `layerIcon` gives any layer's icon.
//
// Reads the group as it stands at the call; safe from any thread.
#pragma once

#include "kit/link/server/ConnectionGroup.h"
#include "kit/scenes/DisplaysAndWindowsBrowsing.h"
#include "kit/scenes/Overlay.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/SceneImages.h"

namespace sorven {

// The group's answer to whether a phone is linked, as a camera layer asks it.
OverlayCamera::IsPhoneConnected phoneLinkedIn(const ConnectionGroup& group);

bool isConnected(const OverlayCamera& layer, const ConnectionGroup& group);

SceneImages::ImagePtr getIcon(const OverlayCamera& layer, const ConnectionGroup& group);

// The icon of a layer of any kind (a screen layer's source looked up in
// `screens`); null for a class none of the five.
SceneImages::ImagePtr layerIcon(const Overlay& layer, const ConnectionGroup& group,
                                const DisplaysAndWindowsBrowsing& screens);

}  // namespace sorven
