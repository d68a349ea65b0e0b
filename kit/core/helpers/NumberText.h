// Numbers as short texts: clip lengths with a fixed number of decimals and
// the zero-padded counters in file names.
#pragma once

#include <cstdint>
#include <string>

namespace sorven {

// Fixed-point text rounded to `decimals` places (a negative count acts as 0).
std::string cut(double value, int decimals);

// Decimal text padded with leading zeros to at least `width` characters:
// 7 at width 3 is "007", 1234 stays "1234".
std::string zeroPadded(std::int64_t value, int width);

}  // namespace sorven
