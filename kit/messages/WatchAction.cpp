/*
 * Carries the action in the presence of a key: encoding opens a dictionary under the case name,
 * and decoding looks for exactly one key it knows. Both take the name from caseName, so the two
 * sides stay in step.
 */
#include "kit/messages/WatchAction.h"

#include <array>
#include <string>

namespace sorven {

namespace {
// Decoding recognises only the cases listed here.
constexpr std::array<WatchAction::ActionType, 2> allActionTypes{WatchAction::ActionType::changePreviousScene,
                                                                WatchAction::ActionType::changeNextScene};
}

std::string_view WatchAction::caseName(ActionType type) {
    return type == ActionType::changeNextScene ? "changeNextScene" : "changePreviousScene";
}

void WatchAction::encode(KeyedEncoder& encoder) const {
    encoder.nestedContainer("actionType").nestedContainer(caseName(actionType));
}

WatchAction WatchAction::decode(const KeyedDecoder& decoder) {
    const auto container = decoder.nestedContainer("actionType");
    std::optional<ActionType> found;
    std::size_t known = 0;
    for (const auto& key : container.allKeys()) {
        for (const auto type : allActionTypes) {
            if (key == caseName(type)) {
                found = type;
                ++known;
            }
        }
    }
    // Unknown keys are not counted: `changeNextScene` beside a foreign key gives 1 and is
    // accepted, while no known key gives 0 and both cases give 2, which throw.
    if (known != 1)
        throw SorvenMessageError(SorvenMessageError::Code::typeMismatch, "Invalid number of keys found, expected one.");
    // The case carries no values, but its slot must still be a dictionary.
    container.nestedContainer(caseName(*found));
    return WatchAction(*found);
}

}  // namespace sorven
