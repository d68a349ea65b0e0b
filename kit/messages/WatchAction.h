// A request to switch to the previous or the next scene. The action has no
// raw value: it is written as a dictionary whose single key is the case name
// over an empty dictionary.
#pragma once

#include <string_view>

#include "kit/messages/KeyedDecoder.h"
#include "kit/messages/KeyedEncoder.h"
#include "kit/messages/SorvenMessageType.h"

namespace sorven {

struct WatchAction {
    static constexpr SorvenMessageType sorvenMessageType = SorvenMessageType::watchAction;

    enum class ActionType { changePreviousScene, changeNextScene };
    static std::string_view caseName(ActionType type);

    ActionType actionType;

    explicit WatchAction(ActionType actionType) : actionType(actionType) {}

    void encode(KeyedEncoder& encoder) const;
    static WatchAction decode(const KeyedDecoder& decoder);

    friend bool operator==(const WatchAction&, const WatchAction&) = default;
};

}  // namespace sorven
