// Hides secrets in request texts before they are kept or shown: the value
// of an Authorization header, and any token, password or secret passed as a
// query or form parameter or as a JSON field. The rest of the text stays.
#pragma once

#include <string>
#include <string_view>

namespace sorven::debugwindow {

inline constexpr std::string_view redactedText = "<redacted>";

std::string redactSecrets(std::string_view text);

}  // namespace sorven::debugwindow
