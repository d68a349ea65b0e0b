/*
 * Bundles the signing and analysis functions an exporter is given, and builds the standard pair
 * from shared process objects.
 */
#include "kit/timeline/export/ExportServices.h"

#include <utility>

#include "kit/platform/Check.h"
#include "kit/platform/MainLoop.h"
#include "kit/timeline/signing/FileSigner.h"

namespace sorven {

ExportServices::ExportServices(SignExportedFile sign, MakeVisionManager makeVisionManager)
    : sign(std::move(sign)), makeVisionManager(std::move(makeVisionManager)) {
    // The parameters hide the members and have been moved from, so `this->` is needed to test the
    // stored functions.
    SORVEN_CHECK(this->sign && this->makeVisionManager);
}

ExportServices ExportServices::standard() {
    return ExportServices([](const std::filesystem::path& movie) { FileSigner::shared().signFile(movie); },
                          [] { return std::make_unique<VisionManager>(MainLoop::shared(), HostClock::shared()); });
}

}  // namespace sorven
