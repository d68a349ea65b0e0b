// The round icon button the expandable controls put in their pill.
//
// GUI thread only.
#pragma once

#include <string_view>

namespace sorven {

class CustomButton;

CustomButton* makePillButton(std::string_view iconName);

}  // namespace sorven
