// Where a call was made, for log records and failed checks: the standard
// library's source location where it has one, otherwise the same few fields
// from the compiler's builtins (clang 14 with libstdc++ 12, the fuzzing
// toolchain, has the builtins but not the library type).
#pragma once

#include <cstdint>
#if __has_include(<source_location>)
#include <source_location>
#endif

namespace sorven {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            const char* function = __builtin_FUNCTION(),
                                            std::uint_least32_t line = __builtin_LINE()) noexcept {
        SourceLocation location;
        location.file_ = file;
        location.function_ = function;
        location.line_ = line;
        return location;
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return 0; }

private:
    const char* file_ = "";
    const char* function_ = "";
    std::uint_least32_t line_ = 0;
};
#endif

}  // namespace sorven

// The place of the line it is written on, for a failed check. clang 14's
// builtin gives a bare function name ("openURL"), too little to find a check
// by; the compiler's full name there carries the class and the signature, as
// the standard library's type does with g++.
#if defined(__cpp_lib_source_location)
#define SORVEN_HERE ::sorven::SourceLocation::current()
#else
#define SORVEN_HERE ::sorven::SourceLocation::current(__builtin_FILE(), __PRETTY_FUNCTION__, __builtin_LINE())
#endif
