// Fixed user-facing texts that are not notices of the toast catalogue: the
// reasons on the disabled blur control, the layer editors' hints and the
// title of the dialog for a project that cannot be opened.
#pragma once

namespace sorven::L10n {

inline constexpr const char* blurNeedsPhoneApp = "Download Sorven for iOS to use Cinematic Blur.";
inline constexpr const char* blurUnsupportedLens = "Blur is not supported for this iOS lens.";
inline constexpr const char* blurUnsupportedDevice = "Blur is not supported for this iOS device.";
inline constexpr const char* imageBehindHint = "Image will appear behind you when you're done editing";
inline constexpr const char* textBehindHint = "Text will appear behind you when you're done editing";
inline constexpr const char* unableToOpenProject = "Unable to open project";

}  // namespace sorven::L10n
