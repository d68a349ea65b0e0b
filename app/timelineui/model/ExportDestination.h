// Where an export goes: the media library's free video name (in its root
// folder), renamed to "<project>_Clip.mp4" or "<project>_Timeline.mp4" after
// the project folder, and numbered when that name is taken. A project
// without a folder has no name to give: nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sorven::timelineui {

enum class ExportKind { clip, timeline };

std::optional<std::filesystem::path> exportDestination(const std::filesystem::path& libraryFreeName,
                                                       const std::optional<std::filesystem::path>& projectFolder,
                                                       ExportKind kind);

// The message when the project has no folder to name the movie after.
inline constexpr const char* projectWithoutFolderMessage = "The project has not been saved in a folder yet.";

}  // namespace sorven::timelineui
