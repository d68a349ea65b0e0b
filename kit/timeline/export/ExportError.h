// Why an export did not make its movie, and what an export hands back: the
// movie's path or one of these errors. Plain values.
#pragma once

#include <filesystem>
#include <string_view>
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

}  // namespace Exporter

using ExportResult = std::variant<std::filesystem::path, Exporter::ExportError>;

}  // namespace sorven
