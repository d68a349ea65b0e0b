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
    if (!folder.has_filename()) folder = folder.parent_path();
    const std::string project = folder.stem().string();
    if (project.empty()) return std::nullopt;
    const std::string name = project + (kind == ExportKind::clip ? "_Clip" : "_Timeline");
    auto destination = libraryFreeName;
    destination.replace_filename(name + libraryFreeName.extension().string());
    std::error_code error;
    if (!std::filesystem::exists(destination, error) && !error) return destination;
    return sameOrIncremented(destination, IncrementerMode::suffix);
}

std::string exportErrorMessage(Exporter::ExportError error) {
    switch (error) {
        case Exporter::ExportError::videoInputError:
        case Exporter::ExportError::audioInputError: return "The movie could not take the clip's pictures or sound.";
        case Exporter::ExportError::writingError: return "The movie could not be written.";
        case Exporter::ExportError::readingError: return "The clip's recording could not be read.";
        case Exporter::ExportError::timingError: return "The clip's times could not be read.";
        case Exporter::ExportError::missingEndTime: return "The clip is still being recorded.";
    }
    return "The movie could not be exported.";
}

}  // namespace sorven::timelineui
