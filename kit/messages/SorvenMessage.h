// Any message of the catalogue, as a decoded value. The alternatives follow
// the kind numbers (alternative i is kind i + 1), so a receiver finds the
// record with std::get_if or std::visit. The three shared reference records
// travel as shared pointers.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "kit/messages/AccessUnitMessage.h"
#include "kit/messages/ClientVideoPipelineSettings.h"
#include "kit/messages/DALMessage.h"
#include "kit/messages/DALStatsMessage.h"
#include "kit/messages/DeviceInformation.h"
#include "kit/messages/FileData.h"
#include "kit/messages/GeneralSettings.h"
#include "kit/messages/NetworkDevice.h"
#include "kit/messages/PixelBufferMessage.h"
#include "kit/messages/RealtimeStats.h"
#include "kit/messages/RecordingLibrary.h"
#include "kit/messages/RequestNetworkDevice.h"
#include "kit/messages/Response.h"
#include "kit/messages/SorvenMessageType.h"
#include "kit/messages/WatchAction.h"

namespace sorven {

// The record type behind a message alternative: shared records (device
// identity) travel as shared pointers.
template <class T>
struct MessageRecordOf {
    using type = T;
};
template <class T>
struct MessageRecordOf<std::shared_ptr<T>> {
    using type = T;
};

using SorvenMessage = std::variant<H264Data,                            // 1
                                   HEVCData,                            // 2
                                   FileData,                            // 3
                                   PixelBufferMessage,                  // 4
                                   DALMessage,                          // 5
                                   ClientVideoPipelineSettings,         // 6
                                   GeneralSettings,                     // 7
                                   std::shared_ptr<DeviceInformation>,  // 8
                                   std::shared_ptr<NetworkDevice>,      // 9
                                   RequestNetworkDevice,                // 10
                                   RealtimeStats,                       // 11
                                   RecordingLibrary,                    // 12
                                   Response,                            // 13
                                   DALStatsMessage,                     // 14
                                   RawH264Data,                         // 15
                                   RawHEVCData,                         // 16
                                   WatchAction>;                        // 17

// The kind a message is sent under.
inline SorvenMessageType sorvenMessageType(const SorvenMessage& message) {
    return static_cast<SorvenMessageType>(message.index() + 1);
}

// The id the answer must echo, for a message that expects a response.
std::optional<UuidBytes> expectedResponseID(const SorvenMessage& message);

}  // namespace sorven
