// The exit statuses of sorven-timeline's commands.
#pragma once

namespace sorven::tools {

// The movie was made but lost more than a small share of its pictures or of
// its length (PictureLoss.h): neither a plain success nor a failure.
inline constexpr int degradedExitStatus = 3;

}  // namespace sorven::tools
