// Where the camera socket lives for this user, and what the listener may
// trust or remove there.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "CameraSocketTestSupport.h"
#include "kit/link/camera/CameraSocketPath.h"
#include "kit/link/transport/TransportError.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;

// Sets XDG_RUNTIME_DIR for one scope (nullptr unsets it).
class ScopedRuntimeDir {
public:
    explicit ScopedRuntimeDir(const char* value) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
        if (value)
            ::setenv("XDG_RUNTIME_DIR", value, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~ScopedRuntimeDir() {
        if (old_)
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::optional<std::string> old_;
};

void makeSocketFile(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST(CameraSocketPath, IsTheConfiguredFileNameInThePrivateDirectoryOfThisUser) {
    const std::string fallback = "/tmp/sorven-" + std::to_string(::geteuid());
    struct Case {
        const char* runtimeDir;
        const char* configured;
        std::string expected;
    };
    const Case cases[] = {
        {"/run/user/1000", "/var/tmp/co.sorven.socket", "/run/user/1000/sorven/co.sorven.socket"},
        {"/run/user/1000", "/elsewhere/other.sock", "/run/user/1000/sorven/other.sock"},
        {"/run/user/1000", "", "/run/user/1000/sorven/co.sorven.socket"},
        {"/run/user/1000", "/var/tmp/", "/run/user/1000/sorven/co.sorven.socket"},
        {"/run/user/1000", "/..", "/run/user/1000/sorven/co.sorven.socket"},
        {nullptr, "/var/tmp/co.sorven.socket", fallback + "/co.sorven.socket"},
        {"", "/var/tmp/co.sorven.socket", fallback + "/co.sorven.socket"},
        {"relative/dir", "/var/tmp/co.sorven.socket", fallback + "/co.sorven.socket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.runtimeDir ? c.runtimeDir : "(unset)") + " + " + c.configured);
        ScopedRuntimeDir runtime(c.runtimeDir);
        EXPECT_EQ(CameraSocketPath::forConfiguredPath(c.configured), c.expected);
    }

    test::configureConstantsForTests();
    ScopedRuntimeDir runtime("/run/user/1000");
    EXPECT_EQ(CameraSocketPath::current(), "/run/user/1000/sorven/co.sorven.socket");
}

TEST(CameraSocketPath, MakesThePrivateDirectoryAndTrustsOnlyAPrivateOneOfThisUser) {
    test::TempDir root;
    auto made = root / "sorven";
    ASSERT_FALSE(CameraSocketPath::preparePrivateDirectory(made));
    struct stat info {};
    ASSERT_EQ(::lstat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(CameraSocketPath::preparePrivateDirectory(made)) << "an existing private one is fine";

    struct Case {
        const char* name;
        std::function<fs::path()> prepare;
        bool needsRoot;
    };
    const Case refused[] = {
        {"open to others",
         [&] {
             fs::create_directory(root / "open");
             ::chmod((root / "open").c_str(), 0711);
             return root / "open";
         },
         false},
        {"a symbolic link",
         [&] {
             fs::create_directory_symlink(made, root / "link");
             return root / "link";
         },
         false},
        {"a file",
         [&] {
             std::ofstream(root / "file") << "x";
             return root / "file";
         },
         false},
        {"another user's",
         [&] {
             fs::create_directory(root / "theirs");
             ::chmod((root / "theirs").c_str(), 0700);
             EXPECT_EQ(::chown((root / "theirs").c_str(), test::nobodyUserID(), 65534), 0);
             return root / "theirs";
         },
         true},
    };
    for (const auto& c : refused) {
        if (c.needsRoot && !test::runningAsRoot()) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CameraSocketPath::preparePrivateDirectory(c.prepare()),
                  make_error_code(TransportError::socketDirectoryNotPrivate));
    }
}

TEST(CameraSocketPath, RemovesOnlyAStaleSocketOfThisUser) {
    test::TempDir dir;
    EXPECT_FALSE(CameraSocketPath::removeStaleSocket(dir / "nothing"));

    makeSocketFile(dir / "ours");
    EXPECT_FALSE(CameraSocketPath::removeStaleSocket(dir / "ours"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "ours")));

    std::ofstream(dir / "file") << "x";
    EXPECT_EQ(CameraSocketPath::removeStaleSocket(dir / "file"), std::make_error_code(std::errc::file_exists));
    EXPECT_TRUE(fs::exists(dir / "file"));

    makeSocketFile(dir / "target");
    fs::create_symlink(dir / "target", dir / "link");
    EXPECT_EQ(CameraSocketPath::removeStaleSocket(dir / "link"), std::make_error_code(std::errc::file_exists));
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "link")));

    // One that a process still accepts on is another instance's: left alone
    // until nobody listens any more.
    {
        int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, (dir / "live").c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listening, 4), 0);
        EXPECT_TRUE(CameraSocketPath::isListenedOn(dir / "live"));
        EXPECT_EQ(CameraSocketPath::removeStaleSocket(dir / "live"), make_error_code(TransportError::socketInUse));
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "live")));
        ::close(listening);
        EXPECT_FALSE(CameraSocketPath::isListenedOn(dir / "live"));
        EXPECT_FALSE(CameraSocketPath::removeStaleSocket(dir / "live"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "live")));
    }

    if (test::runningAsRoot()) {
        makeSocketFile(dir / "theirs");
        ASSERT_EQ(::lchown((dir / "theirs").c_str(), test::nobodyUserID(), 65534), 0);
        EXPECT_EQ(CameraSocketPath::removeStaleSocket(dir / "theirs"), std::make_error_code(std::errc::file_exists));
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "theirs")));
    }
}

}  // namespace
}  // namespace sorven
