// Why the media library cannot take a file now. Its text is what the user
// is told wherever a file meant for the library is refused (a save, an
// export, a scene pack), so the words are the same everywhere.
// Plain values, any thread.
#pragma once

#include <system_error>

namespace sorven {

enum class LibraryError {
    // The library folder is not there, or is not the folder the library
    // made: its disk went away, leaving nothing or a bare mount point.
    gone = 1,
    // Something that is no folder is where the library should be.
    notAFolder = 2,
    linkLoop = 3,
};
const std::error_category& libraryErrorCategory();
std::error_code make_error_code(LibraryError error);

}  // namespace sorven

template <>
struct std::is_error_code_enum<sorven::LibraryError> : std::true_type {};
