// Where the application and the camera plug-ins meet: a Unix-domain socket in
// a directory only this user can enter. The configured `UnixSocketPath` gives
// the socket's file name; the directory is "$XDG_RUNTIME_DIR/sorven", or
// "/tmp/sorven-<uid>" when the session has no runtime directory.
//
// A shared, world-writable folder would let any local user plant a socket
// there or replace ours, so the directory must be ours and private, and only
// a socket that belongs to us is ever removed from it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

namespace sorven {

class CameraSocketPath {
public:
    // The socket file name used when the configured path has none.
    static constexpr const char* defaultFileName = "co.sorven.socket";
    // The longest path a Unix-domain socket address holds.
    static constexpr std::size_t maximumLength = 107;

    // The per-user path for the configured socket path.
    static std::filesystem::path forConfiguredPath(const std::string& configuredPath);
    // The per-user path for the configured build constants.
    static std::filesystem::path current();

    // The private directory the per-user paths live in.
    static std::filesystem::path directory();

    // Makes `directory` (mode 0700) when it is missing. An existing one must
    // be a real directory of this user that nobody else can enter; anything
    // else is refused with TransportError::socketDirectoryNotPrivate.
    static std::error_code preparePrivateDirectory(const std::filesystem::path& directory);

    // Removes a socket left at `path` by an earlier run of this user.
    // Nothing there is fine; a file of another kind or of another user is
    // left alone and reported as file_exists; a socket that a process still
    // accepts on (another instance) is left alone and reported as
    // TransportError::socketInUse.
    static std::error_code removeStaleSocket(const std::filesystem::path& path);

    // Whether a process accepts connections on the socket at `path`.
    static bool isListenedOn(const std::filesystem::path& path);

    // Who accepts on the socket at `path`, for a listener refused with
    // TransportError::socketInUse: a camera listener of ours
    // (TransportError::socketInUse), a program that does not answer the
    // camera listener's question within `patience` — silent, talking of
    // something else or closing (TransportError::socketHeldByOther) — or
    // no error when nobody listens any more or nobody can be asked. A program that only accepts is no proof
    // of another instance, and telling the user so would send them looking
    // for it. Blocks for up to `patience`; any thread.
    static std::error_code identifyListener(const std::filesystem::path& path,
                                            std::chrono::milliseconds patience = std::chrono::seconds(3));
};

}  // namespace sorven
