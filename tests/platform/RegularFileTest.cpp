// Files from outside are read only when they are regular files: a pipe, a
// socket, a device or a folder in their place is refused at once, without
// blocking, and the refusal says what was found.
#include "kit/platform/RegularFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "support/TestSupport.h"

using namespace sorven;

namespace {

TEST(RegularFileTest, OnlyRegularFilesAreReadAndTheRefusalSaysWhatWasFound) {
    test::TempDir dir;
    std::ofstream(dir / "file") << "twelve bytes";
    std::filesystem::create_symlink(dir / "file", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const struct {
        std::filesystem::path path;
        std::size_t maxBytes;
        std::optional<std::string> content;
        std::string reason;
    } cases[] = {
        {dir / "file", 12, "twelve bytes", ""},
        {dir / "link", 100, "twelve bytes", ""},
        {dir / "file", 11, std::nullopt, "larger than 11 bytes"},
        {dir / "pipe", 100, std::nullopt, "a named pipe, not a regular file"},
        {dir / "socket", 100, std::nullopt, "a socket, not a regular file"},
        {dir / "folder", 100, std::nullopt, "a folder, not a regular file"},
        {"/dev/zero", 100, std::nullopt, "a character device, not a regular file"},
        {dir / "missing", 100, std::nullopt, "No such file or directory"},
    };
    for (const auto& c : cases) {
        RegularFileFailure failure;
        EXPECT_EQ(readRegularFile(c.path, c.maxBytes, failure), c.content) << c.path;
        EXPECT_EQ(failure.reason, c.reason) << c.path;
    }
    // Read by name in its folder, the socket is named the same way.
    RegularFileFailure inFolder;
    EXPECT_FALSE(readRegularFileIn(dir.path(), "socket", 100, inFolder));
    EXPECT_EQ(inFolder.reason, "a socket, not a regular file");
    ::close(listening);

    // The descriptor handed out blocks as usual.
    RegularFileFailure failure;
    const auto fd = openRegularFile(dir / "file", failure);
    ASSERT_TRUE(fd);
    EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
}

}  // namespace
