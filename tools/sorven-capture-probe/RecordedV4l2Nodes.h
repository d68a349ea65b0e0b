// Video nodes read from a file in place of this machine's, for tests of the
// probe on a device the machine lacks (--v4l2-nodes). The file is a JSON
// array of objects, one per node: "node" (path), "driver", "card",
// "capture" (bool) and, optionally, "name", "key", "index", "model". Node
// lists never change.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "kit/live/capture/V4l2DeviceQuery.h"

namespace sorven::tools {

// Nothing, with the reason in `error`, for a file that cannot be read or
// does not hold such a list (at most 64 nodes, 64 KiB).
std::shared_ptr<V4l2DeviceQuery> recordedV4l2Nodes(const std::filesystem::path& file, std::string& error);

}  // namespace sorven::tools
