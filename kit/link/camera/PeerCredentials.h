// Who is at the other end of a connected Unix-domain socket, as the kernel
// recorded it (SO_PEERCRED): the peer's process, user and group when it
// connected or started listening. Both ends of the camera socket use it to
// talk only to processes of their own user.
#pragma once

#include <sys/types.h>

#include <optional>

namespace sorven {

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;

    // The credentials of the peer of socket `fd`; nothing when the socket is
    // not a connected Unix-domain socket.
    static std::optional<PeerCredentials> of(int fd);

    // True when the peer of `fd` runs as this process's effective user.
    static bool isSameUser(int fd);
};

}  // namespace sorven
