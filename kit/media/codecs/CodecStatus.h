// Status codes of the codec sessions, the stand-in for the platform's codec
// status domain. Logged failures append the status in decimal. A session
// passes FFmpeg's own (negative) error codes through where FFmpeg failed,
// so each distinct cause is logged once; the codes below cover what the
// session layer itself detects. 0 is success.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace sorven {

using CodecStatusCode = std::int32_t;

inline constexpr CodecStatusCode noErr = 0;

namespace CodecStatus {
// A property or argument the session cannot take.
inline constexpr CodecStatusCode parameterError = -12902;
// The session was invalidated or never opened.
inline constexpr CodecStatusCode invalidSession = -12903;
// No encoder or decoder for the codec, or the hardware one required is missing.
inline constexpr CodecStatusCode codecNotFound = -12906;
// The sample's data is malformed (a length prefix running past the end).
inline constexpr CodecStatusCode badData = -12909;
// A pixel format the session cannot read.
inline constexpr CodecStatusCode unsupportedFormat = -12910;
// The decoder took the data but gave no picture for it.
inline constexpr CodecStatusCode noPicture = -12911;
// No pixel buffer could be had for a picture (the pool is exhausted).
inline constexpr CodecStatusCode allocationFailed = -12912;
// The parameter sets cannot be read (wrong type, truncated, a size out of range).
inline constexpr CodecStatusCode badParameterSet = -12913;
}  // namespace CodecStatus

// Codec statuses (and FFmpeg's codes) as error values, for the functions
// that return a Result; `value()` is the status.
const std::error_category& codecStatusCategory();
inline std::error_code makeCodecError(CodecStatusCode status) { return {status, codecStatusCategory()}; }
// The status an error stands for: its value for codec and media errors.
inline CodecStatusCode statusOf(const std::error_code& error) { return error ? error.value() : noErr; }

// "<message><status>": the text of a failure log line.
inline std::string withStatus(const char* message, CodecStatusCode status) {
    return std::string(message) + std::to_string(status);
}

}  // namespace sorven
