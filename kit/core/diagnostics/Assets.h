// Named images of the core resources.
#pragma once

#include <filesystem>
#include <optional>

namespace sorven {

struct Assets {
    struct Images {
        // The picture the virtual camera shows while no picture arrives
        // ("BeRightBack"); nothing, after a warning, when it is not installed.
        static std::optional<std::filesystem::path> beRightThere();
    };
};

}  // namespace sorven
