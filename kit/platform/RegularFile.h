// Reading files that come from outside (project files, library caches,
// pictures): only a regular file is read. A named pipe, a socket or a
// device put where a file belongs would block a reader for ever or feed it
// without end, so the file is opened without blocking, checked on the open
// descriptor (no race with a swap of the path) and only then read.
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "kit/platform/FileDescriptor.h"

namespace sorven {

// What an item that is no regular file is, as an error a caller can pass
// on; its text is the failure's reason ("a named pipe, not a regular file").
enum class IrregularFile {
    folder = 1,
    namedPipe,
    socket,
    characterDevice,
    blockDevice,
    special,
    link,
};
const std::error_category& irregularFileCategory();
std::error_code make_error_code(IrregularFile kind);

struct RegularFileFailure {
    // errno of the failing call; EINVAL for an item that is no regular file,
    // EFBIG for one beyond the caller's bound.
    int code = 0;
    // What is wrong, in words, without the path: "a named pipe, not a
    // regular file", "No such file or directory".
    std::string reason;
    // Only for an item that is no regular file: which kind it is.
    std::error_code kind;
};

// A descriptor open for reading on the regular file at `path` (links are
// followed), in blocking mode; null, with `failure` set, for anything else.
std::unique_ptr<FileDescriptor> openRegularFile(const std::filesystem::path& path, RegularFileFailure& failure);

// The whole content of the regular file at `path`, when it holds at most
// `maxBytes`; a file that grows past the bound while it is read is refused.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           RegularFileFailure& failure);

// The same for the entry `name` of `folder`, opened relative to the folder
// without following a link: a link put where the file belongs could make
// the reader take any file of the user's (or of /proc) for the package's
// own, so it is refused as "a link, not a regular file". `name` is one
// path component.
std::optional<std::string> readRegularFileIn(const std::filesystem::path& folder, const std::string& name,
                                             std::size_t maxBytes, RegularFileFailure& failure);

}  // namespace sorven

template <>
struct std::is_error_code_enum<sorven::IrregularFile> : std::true_type {};
