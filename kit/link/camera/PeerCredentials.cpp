/*
 * Asks the kernel who is at the other end of a socket and compares that user with this process's
 * effective one.
 */
#include "kit/link/camera/PeerCredentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace sorven {

std::optional<PeerCredentials> PeerCredentials::of(int fd) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

bool PeerCredentials::isSameUser(int fd) {
    auto peer = of(fd);
    // Unreadable credentials count as a different user.
    return peer && peer->uid == ::geteuid();
}

}  // namespace sorven
