// Asks a phone to send its NetworkDevice again. It has no fields: any
// property-list dictionary reads as one.
#pragma once

#include "kit/messages/KeyedDecoder.h"
#include "kit/messages/KeyedEncoder.h"
#include "kit/messages/SorvenMessageType.h"

namespace sorven {

struct RequestNetworkDevice {
    static constexpr SorvenMessageType sorvenMessageType = SorvenMessageType::requestNetworkDevice;

    void encode(KeyedEncoder&) const {}
    static RequestNetworkDevice decode(const KeyedDecoder&) { return {}; }

    friend bool operator==(const RequestNetworkDevice&, const RequestNetworkDevice&) = default;
};

}  // namespace sorven
