// Byte counts as people read them in file lists: decimal units (1 KB is 1000
// bytes), precision adapted to the unit ("532 bytes", "12 KB", "1.5 MB",
// "2.31 GB") and "Zero KB" for nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sorven {

std::string readableSize(std::uint64_t byteCount);
// The size of a buffer.
std::string readableSize(std::span<const std::uint8_t> bytes);

}  // namespace sorven
