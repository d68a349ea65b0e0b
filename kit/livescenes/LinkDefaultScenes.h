// The scenes a new project starts with, chosen from what is connected now:
// the phones registered with the connection group, the local video
// devices the given browser lists, the build constants' DALprefix and the
// placeholder picture of the core resources. The build constants must be
// configured. Safe from any thread.
#pragma once

#include <memory>
#include <vector>

#include "kit/link/server/ConnectionGroup.h"
#include "kit/scenes/DefaultSceneSources.h"
#include "kit/scenes/Scene.h"

namespace sorven {

DefaultSceneSources currentDefaultSceneSources(const ConnectionGroup& group, const CaptureDeviceBrowsing& devices);

std::vector<std::shared_ptr<Scene>> defaultScenes(const ConnectionGroup& group, const CaptureDeviceBrowsing& devices);
// Where no phone can be linked (no link server runs).
std::vector<std::shared_ptr<Scene>> defaultScenesWithNoPhone(const CaptureDeviceBrowsing& devices);

}  // namespace sorven
