// Why an export did not make its movie, and what an export hands back: the
// movie's path or one of these errors. Plain values.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>
#include <variant>

namespace sorven {

namespace Exporter {

enum class ExportError {
    // A writer input was refused.
    videoInputError,
    audioInputError,
    // The movie could not be started, written or finished.
    writingError,
    // The recording could not be read, or it gave no picture.
    readingError,
    timingError,
    // The clip is still open.
    missingEndTime,
};

// The case's name, as logs and tools print it ("writingError").
std::string_view name(ExportError error);

// Why a timeline's movie had nothing to be written from, as the reason
// beside a writingError (ExportReport::writeFailure): no error of the
// system's, but something the user can act on all the same.
enum class NothingToExport {
    // No clip has a recording: a new project holds only its ambient notes.
    noRecordedClip = 1,
    // The clips' movies came out without a single picture.
    noPicture,
};
const std::error_category& nothingToExportCategory();
inline std::error_code make_error_code(NothingToExport reason) {
    return {static_cast<int>(reason), nothingToExportCategory()};
}

}  // namespace Exporter

using ExportResult = std::variant<std::filesystem::path, Exporter::ExportError>;

}  // namespace sorven

template <>
struct std::is_error_code_enum<sorven::Exporter::NothingToExport> : std::true_type {};
