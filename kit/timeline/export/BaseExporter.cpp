/*
 * Fails a check when exportMovie is called on an exporter without its own.
 */
#include "kit/timeline/export/BaseExporter.h"

#include "kit/platform/Check.h"

namespace sorven {

void BaseExporter::exportMovie(ProgressHandler, Completion) {
    checkFailed("This method must be overriden by the subclass", SORVEN_HERE);
}

}  // namespace sorven
