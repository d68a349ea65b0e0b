// How long an end-to-end test waits for the application to do what it was
// asked (a window, a first picture, a widget): long enough that only a hang
// runs out, on however busy a machine. The test's failure then says what it
// waited for.
#pragma once

#include <chrono>

namespace sorven::test {

inline constexpr std::chrono::minutes kHangDeadline{3};

}  // namespace sorven::test
