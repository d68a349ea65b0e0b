// Status codes of the media layer's own operations, the stand-in for the
// platform's status domain: a failed wrap or creation hands one back as a
// std::error_code whose value is the (negative) status, and logs print that
// number. 0 is success and never an error.
#pragma once

#include <cstdint>
#include <system_error>

namespace sorven {

enum class MediaStatus : std::int32_t {
    invalidParameter = -12700,  // a size, count or description out of range
    allocationFailed = -12701,  // memory (or a pool buffer) could not be had
    requiredParameterMissing = -12702,
    unsupportedFormat = -12703,  // a pixel or audio format this layer cannot handle
    notAddressable = -12704,     // the pixels are not reachable by the CPU
    dataTooShort = -12705,       // fewer bytes than the description needs
};

const std::error_category& mediaStatusCategory();

inline std::error_code make_error_code(MediaStatus status) { return {static_cast<int>(status), mediaStatusCategory()}; }

}  // namespace sorven

template <>
struct std::is_error_code_enum<sorven::MediaStatus> : std::true_type {};
