// The project package a command works on, loaded; null after the command's
// one error line, which every command that takes a package prints alike.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <variant>

#include "kit/timeline/Timeline.h"
#include "tools/console/JsonOutput.h"

namespace sorven::tools {

inline std::shared_ptr<Timeline> loadProject(const std::filesystem::path& package,
                                             std::shared_ptr<const ProjectContext> context) {
    auto loaded = Timeline::load(package, std::move(context));
    if (auto* error = std::get_if<Timeline::LoadError>(&loaded)) {
        // The reason may quote the file's own bytes.
        nlohmann::json line{{"ok", false}, {"error", "The project could not be read."}, {"data", error->dataString()}};
        if (!error->reason.empty()) line["reason"] = error->reason;
        printJsonLine(line);
        return nullptr;
    }
    return std::get<std::shared_ptr<Timeline>>(loaded);
}

}  // namespace sorven::tools
