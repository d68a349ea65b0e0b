// The answer to a message that expects one, matched to the waiting request
// by the id of the message it answers.
#pragma once

#include "kit/messages/KeyedDecoder.h"
#include "kit/messages/KeyedEncoder.h"
#include "kit/messages/SorvenMessageType.h"
#include "kit/platform/Uuid.h"

namespace sorven {

struct Response {
    static constexpr SorvenMessageType sorvenMessageType = SorvenMessageType::response;

    UuidBytes id{};
    bool success = false;

    Response(UuidBytes id, bool success) : id(id), success(success) {}

    void encode(KeyedEncoder& encoder) const {
        encoder.encode("id", id);
        encoder.encode("success", success);
    }
    static Response decode(const KeyedDecoder& decoder) {
        return {decoder.decode<UuidBytes>("id"), decoder.decode<bool>("success")};
    }

    friend bool operator==(const Response&, const Response&) = default;
};

}  // namespace sorven
