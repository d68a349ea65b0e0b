/*
 * Builds an export's path by giving the library's free path a new file name taken from the project
 * folder, keeping its directory and extension.
 */
#include "app/timelineui/model/ExportDestination.h"

#include <system_error>

#include "kit/core/helpers/NameCounter.h"

namespace sorven::timelineui {

std::optional<std::filesystem::path> exportDestination(const std::filesystem::path& libraryFreeName,
                                                       const std::optional<std::filesystem::path>& projectFolder,
                                                       ExportKind kind) {
    if (!projectFolder) return std::nullopt;
    // "Demo.sorven/" names the project Demo.
    std::filesystem::path folder = *projectFolder;
    // With a trailing slash the path's filename is empty, and so would be its stem; the parent is
    // "Demo.sorven".
    if (!folder.has_filename()) folder = folder.parent_path();
    const std::string project = folder.stem().string();
    // The root "/" ends here, as it has no stem even after the step above.
    if (project.empty()) return std::nullopt;
    const std::string name = project + (kind == ExportKind::clip ? "_Clip" : "_Timeline");
    auto destination = libraryFreeName;
    destination.replace_filename(name + libraryFreeName.extension().string());
    std::error_code error;
    // A check that fails counts as taken, so the numbering below decides.
    if (!std::filesystem::exists(destination, error) && !error) return destination;
    return sameOrIncremented(destination, IncrementerMode::suffix);
}

}  // namespace sorven::timelineui
