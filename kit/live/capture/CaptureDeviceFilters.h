// Filters on streams of camera lists that drop this system's own virtual
// camera: `excludingSorvenDAL` the one of the running build
// (ConditionalConstants::DALuniqueID), `excludingAllSorvenDALs` those of all
// three builds (Constants::DALUniqueID), read once when the filter is
// applied. Identifiers compare as exact, case-sensitive text; the order of
// the other devices is kept. Values pass on the sending thread.
//
// The microphone side's counterpart, `isSorvenHAL`: this system's own
// virtual microphone is never a microphone to record from, or it would play
// itself back into itself.
#pragma once

#include <string>
#include <vector>

#include "kit/live/capture/CaptureDevice.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

using CaptureDeviceList = std::vector<CaptureDevice>;

AnyPublisher<CaptureDeviceList> excludingSorvenDAL(const AnyPublisher<CaptureDeviceList>& devices);
AnyPublisher<CaptureDeviceList> excludingAllSorvenDALs(const AnyPublisher<CaptureDeviceList>& devices);

// Whether `device` is the virtual microphone: the source its host publishes
// (identifier `halName` without spaces, then "_UID.input"), or a device
// whose name begins with `halPrefix` (a plain, case-sensitive prefix test;
// an empty prefix matches nothing). The second form takes the running
// build's constants.
bool isSorvenHAL(const CaptureDevice& device, const std::string& halName, const std::string& halPrefix);
bool isSorvenHAL(const CaptureDevice& device);
CaptureDeviceList excludingSorvenHAL(CaptureDeviceList devices, const std::string& halName,
                                     const std::string& halPrefix);

}  // namespace sorven
