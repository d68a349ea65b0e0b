#include "kit/timeline/export/ExportError.h"

namespace sorven::Exporter {

std::string_view name(ExportError error) {
    switch (error) {
        case ExportError::videoInputError: return "videoInputError";
        case ExportError::audioInputError: return "audioInputError";
        case ExportError::writingError: return "writingError";
        case ExportError::readingError: return "readingError";
        case ExportError::timingError: return "timingError";
        case ExportError::missingEndTime: return "missingEndTime";
    }
    return "unknown";
}

}  // namespace sorven::Exporter
