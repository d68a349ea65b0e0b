// Makes a file that appears under its name whole or not at all, and never in
// place of a file already there: the bytes go to a file with no name (or,
// where the file system has no such files, a hidden one beside it), which is
// synced and then given its name. A write that fails part-way, a full disk
// or a folder that refuses leaves nothing under the name and takes its
// partial file away with it.
//
// Plain functions; any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <system_error>

namespace sorven {

// `fill` writes the contents into the descriptor it is given (opened for
// writing, at offset 0). Fails with EEXIST when `path` is taken, with what
// `fill` said, or with the file system's error.
std::error_code writeNewFile(const std::filesystem::path& path, const std::function<std::error_code(int fd)>& fill,
                             mode_t mode = 0644);

// The bytes of `from` (a regular file) as a new file `to`, as above.
std::error_code copyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace sorven
