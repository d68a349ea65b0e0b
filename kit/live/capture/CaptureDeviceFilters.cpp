/*
 * Drops the system's own virtual devices from capture lists. The camera side collects the
 * identifiers to reject and hands them to `excluding`, whose mapped publisher rebuilds each list
 * that passes through. The microphone side works on plain lists and judges one device at a time,
 * by identifier or by name prefix; the one-argument overload of `isSorvenHAL` only supplies the
 * constants.
 */
#include "kit/live/capture/CaptureDeviceFilters.h"

#include <algorithm>
#include <string>

#include "kit/core/Constants.h"

namespace sorven {

namespace {

AnyPublisher<CaptureDeviceList> excluding(const AnyPublisher<CaptureDeviceList>& devices,
                                          std::vector<std::string> identifiers) {
    // The closure owns the identifiers, because it runs for later lists, when the caller's vector
    // is gone.
    return devices.map([identifiers = std::move(identifiers)](const CaptureDeviceList& list) {
        CaptureDeviceList kept;
        for (const auto& device : list)
            if (std::find(identifiers.begin(), identifiers.end(), device.uniqueID) == identifiers.end())
                kept.push_back(device);
        return kept;
    });
}

}  // namespace

AnyPublisher<CaptureDeviceList> excludingSorvenDAL(const AnyPublisher<CaptureDeviceList>& devices) {
    return excluding(devices, {Constants::conditionalConstants().DALuniqueID});
}

AnyPublisher<CaptureDeviceList> excludingAllSorvenDALs(const AnyPublisher<CaptureDeviceList>& devices) {
    std::vector<std::string> identifiers;
    for (auto id : Constants::allDALUniqueIDs) identifiers.emplace_back(Constants::rawValue(id));
    return excluding(devices, std::move(identifiers));
}

bool isSorvenHAL(const CaptureDevice& device, const std::string& halName, const std::string& halPrefix) {
    // Without this guard an empty name would still match a device with the identifier
    // "_UID.input". A name "My Mic" gives "MyMic_UID.input".
    if (!halName.empty()) {
        std::string source;
        for (char c : halName)
            if (c != ' ') source += c;
        if (device.uniqueID == source + "_UID.input") return true;
    }
    return !halPrefix.empty() && device.localizedName.starts_with(halPrefix);
}

bool isSorvenHAL(const CaptureDevice& device) {
    const auto& constants = Constants::conditionalConstants();
    return isSorvenHAL(device, constants.HALname, constants.HALprefix);
}

CaptureDeviceList excludingSorvenHAL(CaptureDeviceList devices, const std::string& halName,
                                     const std::string& halPrefix) {
    std::erase_if(devices, [&](const CaptureDevice& device) { return isSorvenHAL(device, halName, halPrefix); });
    return devices;
}

}  // namespace sorven
