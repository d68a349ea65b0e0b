// Filters on streams of camera lists that drop this system's own virtual
// camera: `excludingSorvenDAL` the one of the running build
// (ConditionalConstants::DALuniqueID), `excludingAllSorvenDALs` those of all
// three builds (Constants::DALUniqueID), read once when the filter is
// applied. Identifiers compare as exact, case-sensitive text; the order of
// the other devices is kept. Values pass on the sending thread.
#pragma once

#include <vector>

#include "kit/live/capture/CaptureDevice.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

using CaptureDeviceList = std::vector<CaptureDevice>;

AnyPublisher<CaptureDeviceList> excludingSorvenDAL(const AnyPublisher<CaptureDeviceList>& devices);
AnyPublisher<CaptureDeviceList> excludingAllSorvenDALs(const AnyPublisher<CaptureDeviceList>& devices);

}  // namespace sorven
