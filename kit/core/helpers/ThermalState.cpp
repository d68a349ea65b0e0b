/*
 * Maps each thermal state to fixed text; a value outside the enumerators falls past the switch to
 * the final return.
 */
#include "kit/core/helpers/ThermalState.h"

namespace sorven {

std::string_view description(ThermalState state) {
    switch (state) {
        case ThermalState::nominal: return "nominal";
        case ThermalState::fair: return "fair";
        case ThermalState::serious: return "serious";
        case ThermalState::critical: return "critical";
    }
    return "unknown";
}

}  // namespace sorven
