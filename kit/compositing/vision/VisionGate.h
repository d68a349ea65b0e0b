// Whether vision analysis is offered on this machine: the GPU layer's one
// capability rule for the heavy GPU features. Tests and diagnostic tools may
// force the answer for the whole process. Any thread.
#pragma once

#include <optional>

namespace sorven::vision {

bool isVisionCapable();

// A forced answer; nothing returns to the rule.
void forceVisionCapable(std::optional<bool> forced);

}  // namespace sorven::vision
