// The timings and sizes the canvas controls share, in seconds and points.
#pragma once

namespace sorven::canvas {

// Every open, close and fade of the expandable controls.
inline constexpr double expandableAnimationSeconds = 0.3;
// An open control left by the pointer closes this long after.
inline constexpr double autoCollapseSeconds = 2.0;
// The gap between a disabled control and its tooltip, to its right.
inline constexpr double disabledTooltipDistance = -206;
inline constexpr double drawerAnimationSeconds = 0.15;
// The canvas menu and the add-to-scene menu fading in or out.
inline constexpr double canvasMenuFadeSeconds = 0.25;
inline constexpr double addToSceneFadeSeconds = 0.3;
// Room above and below the drawer's collection when it is open.
inline constexpr double drawerExtraHeight = 32;
inline constexpr double drawerInset = 16;

}  // namespace sorven::canvas
