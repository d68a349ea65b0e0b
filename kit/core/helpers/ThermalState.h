// How hot the machine runs, as the platform reports it, with the lower-case
// name the debug pages show.
#pragma once

#include <string_view>

namespace sorven {

enum class ThermalState { nominal = 0, fair = 1, serious = 2, critical = 3 };

// "nominal", "fair", "serious", "critical"; "unknown" for any other value.
std::string_view description(ThermalState state);

}  // namespace sorven
