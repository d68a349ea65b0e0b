/*
 * Turns export errors into text: a short name for an ExportError, and an error category whose
 * messages say why there was nothing to export.
 */
#include "kit/timeline/export/ExportError.h"

#include <string>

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
    // Reached only by a value outside the enumeration; having no default label lets the compiler
    // warn about a case left out.
    return "unknown";
}

const std::error_category& nothingToExportCategory() {
    class Category final : public std::error_category {
    public:
        const char* name() const noexcept override { return "sorven.export.nothing"; }
        std::string message(int value) const override {
            switch (static_cast<NothingToExport>(value)) {
                case NothingToExport::noRecordedClip:
                    return "Nothing to export: no clip of the project has a recording";
                case NothingToExport::noPicture: return "Nothing to export: no clip gave a picture";
            }
            return "Nothing to export";
        }
    };
    // Error categories compare by address, so all codes must share this one instance.
    static const Category category;
    return category;
}

}  // namespace sorven::Exporter
