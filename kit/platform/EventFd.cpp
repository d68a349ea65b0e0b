/*
 * Wraps an eventfd counter: writes add up until one read takes the total and resets it, so several
 * signals can arrive as a single wake-up.
 */
#include "kit/platform/EventFd.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace sorven {

EventFd::EventFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

void EventFd::signal() const noexcept {
    const std::uint64_t one = 1;
    // Non-blocking: a full counter (2^64 - 2 signals untaken) only loses a wake-up
    // that is pending anyway.
    [[maybe_unused]] auto written = ::write(fd_.get(), &one, sizeof one);
}

unsigned long long EventFd::consume() const noexcept {
    std::uint64_t count = 0;
    // At zero the non-blocking read fails instead of waiting, and that becomes 0; after three
    // signals one call returns 3.
    if (::read(fd_.get(), &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return 0;
    return count;
}

unsigned long long EventFd::wait(std::chrono::milliseconds timeout) const {
    pollfd p{fd_.get(), POLLIN, 0};
    int rc;
    do rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
    while (rc < 0 && errno == EINTR);
    return rc > 0 ? consume() : 0;
}

}  // namespace sorven
