// gpu-probe's overlay mode: one text or image layer's JSON drawn through the
// process's overlay texture cache, the texture read back and written as PNG.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

namespace sorven::tools {

struct OverlayProbeResult {
    bool passed = false;
    nlohmann::json report;
};

// An image layer's "imageName" is read from the JSON file's folder and must
// be a plain file name there.
OverlayProbeResult probeOverlay(const std::filesystem::path& json, const std::filesystem::path& out);

}  // namespace sorven::tools
