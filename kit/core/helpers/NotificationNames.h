// Names of the in-process notifications the application posts and observes.
#pragma once

#include <string_view>

namespace sorven::NotificationNames {

// Posted by sign-out; the sign-in screen observes it.
inline constexpr std::string_view userDidLogout = "userDidLogout";

}  // namespace sorven::NotificationNames
