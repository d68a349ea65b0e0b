// Whether bytes are well-formed UTF-8: what a secret or setting text must be
// before it is stored or handed back as text.
#pragma once

#include <string_view>

namespace sorven {

bool isUtf8Text(std::string_view bytes);

}  // namespace sorven
