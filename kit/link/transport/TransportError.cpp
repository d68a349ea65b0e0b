/*
 * Gives the link layer's own failures a standard error category with readable texts, and
 * recognises the errors that mean a lost peer. Codes are compared by value and by the address of
 * their category, so every code must refer to the single instance handed out here.
 */
#include "kit/link/transport/TransportError.h"

#include <asio/error.hpp>
#include <string>

namespace sorven {

namespace {
class Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "sorven.transport"; }
    std::string message(int value) const override {
        // Without a default case, compilers can warn when a new enumerator has no text. Numbers
        // outside the enumeration, such as 0, reach the fallback below.
        switch (static_cast<TransportError>(value)) {
            case TransportError::frameTooLarge: return "Message too large";
            case TransportError::noSuitableInterface: return "No suitable network interface";
            case TransportError::unresolvedService: return "Service could not be resolved";
            case TransportError::serviceDiscoveryLost: return "Lost connection to the service discovery daemon";
            case TransportError::backlogExceeded: return "The peer does not read what it is sent";
            case TransportError::bodyBudgetExceeded: return "Unfinished messages exceed the memory budget";
            case TransportError::frameStalled: return "The peer stopped in the middle of a message";
            case TransportError::socketInUse: return "Another process is already listening on this socket";
            case TransportError::socketDirectoryNotPrivate:
                return "The socket's directory must belong to this user and have mode 0700";
            case TransportError::socketHeldByOther: return "Another program is listening on this socket's path";
        }
        return "Unknown transport error";
    }
};
}  // namespace

// An orderly end of stream is not in this list and gives false.
bool isPeerGone(const std::error_code& error) {
    // Asio's own system category does not map its codes onto the generic
    // conditions, so both forms are asked.
    return error == asio::error::connection_reset || error == asio::error::broken_pipe ||
           error == asio::error::connection_aborted || error == std::errc::connection_reset ||
           error == std::errc::broken_pipe || error == std::errc::connection_aborted;
}

const std::error_category& transportErrorCategory() {
    // Built on first use, which the language makes thread-safe, so static initialisers elsewhere
    // may already create codes.
    static const Category category;
    return category;
}

}  // namespace sorven
