// Writing a whole buffer to a descriptor: `write` may take part of it or be
// interrupted by a signal, and each caller that looped on its own did the
// same loop. Stateless; any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <system_error>

namespace sorven {

// Writes all `size` bytes, going on after short writes and EINTR; the error
// of the first write that fails otherwise (EFBIG past a file-size limit,
// ENOSPC on a full disk, EPIPE on a closed pipe).
std::error_code writeAll(int fd, const void* data, std::size_t size);

inline std::error_code writeAll(int fd, std::string_view bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

}  // namespace sorven
