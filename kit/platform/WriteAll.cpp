/*
 * Loops on write() until the buffer is used up; after an error, bytes taken by earlier calls stay
 * written and their number is not reported.
 */
#include "kit/platform/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace sorven {

std::error_code writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return {errno, std::generic_category()};
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

}  // namespace sorven
