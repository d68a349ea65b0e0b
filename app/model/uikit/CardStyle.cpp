/*
 * Maps a card's size class to its width and height in that order, and its hover state to a fill.
 */
#include "app/model/uikit/CardStyle.h"

namespace sorven {

Size<double> CardStyle::size(CardSize size) {
    switch (size) {
        case CardSize::small: return {219, 76};
        case CardSize::medium: return {138, 189};
        case CardSize::large: return {219, 248};
    }
    // Reached only by a value outside the enumeration, which is treated as a small card.
    return {219, 76};
}

Color CardStyle::fill(bool hovering) { return hovering ? Color(58, 58, 83, 1.0) : Color(41, 41, 59, 1.0); }

}  // namespace sorven
