// Where the camera socket lives for this user, what the listener may trust
// or remove there, and who holds a path another process listens on.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "CameraSocketTestSupport.h"
#include "kit/link/camera/CameraSocketPath.h"
#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/link/transport/TransportError.h"
#include "kit/platform/FileDescriptor.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;

// Sets XDG_RUNTIME_DIR for one scope (nullptr unsets it).
class ScopedRuntimeDir {
public:
    explicit ScopedRuntimeDir(const char* value) {
        // Copied into a string at once, because the setenv or unsetenv below may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
        if (value)
            ::setenv("XDG_RUNTIME_DIR", value, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~ScopedRuntimeDir() {
        // No saved value means the variable was unset before, and it is unset again rather than
        // left as an empty string.
        if (old_)
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::optional<std::string> old_;
};

// Leaves a stale socket behind: bind creates the file, and closing the descriptor does not remove
// it, so the path remains with nobody listening on it.
void makeSocketFile(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of the field, and the structure was zeroed, so the path stays
    // terminated even when it is cut.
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
    // Just the last component of the configured path counts: "/elsewhere/other.sock" gives
    // "other.sock", placed under "/run/user/1000/sorven". An empty path, a trailing slash or ".."
    // yields no usable file name, and the default name takes over. A runtime directory that is
    // unset, empty or relative is passed over for the fallback, which carries the user ID in its
    // own name and so has no "sorven" level below it.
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
        // Lives for one turn of the loop, so the previous value is back before the next case sets
        // its own.
        ScopedRuntimeDir runtime(c.runtimeDir);
        EXPECT_EQ(CameraSocketPath::forConfiguredPath(c.configured), c.expected);
    }

    // current takes the configured path from the constants, so they must be set up before it is
    // called.
    test::configureConstantsForTests();
    ScopedRuntimeDir runtime("/run/user/1000");
    EXPECT_EQ(CameraSocketPath::current(), "/run/user/1000/sorven/co.sorven.socket");
}

TEST(CameraSocketPath, MakesThePrivateDirectoryAndTrustsOnlyAPrivateOneOfThisUser) {
    test::TempDir root;
    auto made = root / "sorven";
    // The result is an error code, so false means success here and in the checks below.
    ASSERT_FALSE(CameraSocketPath::preparePrivateDirectory(made));
    struct stat info {};
    // lstat does not follow links, so the mode checked belongs to the entry itself.
    ASSERT_EQ(::lstat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(CameraSocketPath::preparePrivateDirectory(made)) << "an existing private one is fine";

    // prepare builds its entry when the case's turn comes and returns the path, so a skipped case
    // touches nothing on disk.
    struct Case {
        const char* name;
        std::function<fs::path()> prepare;
        bool needsRoot;
    };
    const Case refused[] = {
        {"open to others",
         [&] {
             // The mode is set in a separate step because the one given at creation depends on the
             // umask. 0711 lets others do no more than pass through, and that is already enough
             // for a refusal.
             fs::create_directory(root / "open");
             ::chmod((root / "open").c_str(), 0711);
             return root / "open";
         },
         false},
        {"a symbolic link",
         [&] {
             // The link leads to the directory accepted above, so the refusal can only be due to
             // the link itself.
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
             // Its mode is the accepted 0700, which leaves the owner as the sole reason to refuse
             // it.
             fs::create_directory(root / "theirs");
             ::chmod((root / "theirs").c_str(), 0700);
             EXPECT_EQ(::chown((root / "theirs").c_str(), test::nobodyUserID(), 65534), 0);
             return root / "theirs";
         },
         true},
    };
    for (const auto& c : refused) {
        // Giving a directory to another user takes root, so without it the case is left out
        // instead of failing.
        if (c.needsRoot && !test::runningAsRoot()) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CameraSocketPath::preparePrivateDirectory(c.prepare()),
                  make_error_code(TransportError::socketDirectoryNotPrivate));
    }
}

TEST(CameraSocketPath, RemovesOnlyAStaleSocketOfThisUser) {
    test::TempDir dir;
    // A path with nothing on it counts as success, since there is nothing in the way of a new
    // socket.
    EXPECT_FALSE(CameraSocketPath::removeStaleSocket(dir / "nothing"));

    makeSocketFile(dir / "ours");
    EXPECT_FALSE(CameraSocketPath::removeStaleSocket(dir / "ours"));
    // symlink_status looks at the entry itself, so a dangling link could not pass for a removed
    // file.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "ours")));

    std::ofstream(dir / "file") << "x";
    EXPECT_EQ(CameraSocketPath::removeStaleSocket(dir / "file"), std::make_error_code(std::errc::file_exists));
    EXPECT_TRUE(fs::exists(dir / "file"));

    // The target is a stale socket of this user, which would be removed if named directly. Through
    // a link it is refused, so the check must not follow links.
    makeSocketFile(dir / "target");
    fs::create_symlink(dir / "target", dir / "link");
    EXPECT_EQ(CameraSocketPath::removeStaleSocket(dir / "link"), std::make_error_code(std::errc::file_exists));
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "link")));

    // One that a process still accepts on is another instance's: left alone
    // until nobody listens any more.
    {
        // Kept open on purpose, unlike in makeSocketFile: bound and listening, it makes the path a
        // live one.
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
        // Closing ends the listening but leaves the file, so the same path turns from in use to
        // stale and can now be removed.
        EXPECT_FALSE(CameraSocketPath::isListenedOn(dir / "live"));
        EXPECT_FALSE(CameraSocketPath::removeStaleSocket(dir / "live"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "live")));
    }

    if (test::runningAsRoot()) {
        makeSocketFile(dir / "theirs");
        // Root could delete this file whatever its owner, so it is the ownership check and not the
        // file system that has to refuse.
        ASSERT_EQ(::lchown((dir / "theirs").c_str(), test::nobodyUserID(), 65534), 0);
        EXPECT_EQ(CameraSocketPath::removeStaleSocket(dir / "theirs"), std::make_error_code(std::errc::file_exists));
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "theirs")));
    }
}

// A program that is not Sorven listening where the camera socket goes, as
// `socat UNIX-LISTEN:path` or a few lines of a script would: it takes each
// connection and does `serve` with it, until it ends.
class OtherProgram {
public:
    using Serve = std::function<void(int connection)>;
    // Binding and listening happen before the thread starts, so a client can connect as soon as
    // the constructor returns, even when nothing ever accepts.
    OtherProgram(const fs::path& path, Serve serve) : listening_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listening_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listening_.get(), 4), 0);
        if (!serve) return;  // accepts in the kernel's queue only
        thread_ = std::thread([this, serve = std::move(serve)] {
            for (;;) {
                // Connections are served one after another, and the descriptor goes out of scope
                // at the end of the turn. A serve that returns at once therefore hangs up at once.
                const FileDescriptor connection(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                // The accept fails once the destructor has shut the listening socket down, and
                // that is how the thread ends.
                if (!connection) return;
                serve(connection.get());
            }
        });
    }
    // The shutdown wakes a thread blocked in accept, and the join must follow it, or it would wait
    // forever. A serve still talking holds up the join until its asker hangs up. With no serve
    // there is no thread, hence the test for joinable.
    ~OtherProgram() {
        ::shutdown(listening_.get(), SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
    }

private:
    FileDescriptor listening_;
    std::thread thread_;
};

// Until the asker hangs up, what it sends goes to `reply`, which answers.
void converse(int connection, const std::function<std::string(const std::string& heard)>& reply) {
    char buffer[4096];
    // Zero bytes mean the asker hung up and a negative count means an error; both end the
    // conversation. reply sees whatever one receive delivers, up to 4096 bytes, which need not be
    // a whole message.
    for (ssize_t got; (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;) {
        const auto answer = reply(std::string(buffer, static_cast<std::size_t>(got)));
        // MSG_NOSIGNAL turns a vanished asker into an error return, where a SIGPIPE would end the
        // whole test process.
        if (::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return;
    }
}

// Only a camera listener of ours is another instance: whatever else accepts
// on the path, silent, closing, talking nonsense, echoing the question or
// speaking our framing without answering it, is another program, and a
// path nobody listens on any more is nobody's.
TEST(CameraSocketPath, OnlyAListenerThatAnswersTheQuestionIsAnotherInstance) {
    test::configureConstantsForTests();
    test::PrivateSocketPath socket;
    ASSERT_FALSE(CameraSocketPath::preparePrivateDirectory(socket.directory()));
    // The directory exists but nobody listens on the path, which is reported as no error.
    EXPECT_FALSE(CameraSocketPath::identifyListener(socket.path()));
    {
        test::CameraSocketNotifications notifications;
        auto listener = notifications.makeListener();
        listener->startListening(socket.string());
        // Read without waiting, so startListening must have settled its state by the time it
        // returns.
        ASSERT_EQ(listener->state()->kind(), ListenerState::Kind::ready);
        // A busy machine may take its time; an answer ends the wait at once.
        EXPECT_EQ(CameraSocketPath::identifyListener(socket.path(), std::chrono::minutes(1)),
                  make_error_code(TransportError::socketInUse));
        listener->stopListening();
    }

    // Builds a message as it travels: a header with the type and the body's size, followed by the
    // encoded body.
    const auto frame = [](const SorvenMessage& message) {
        const auto body = SorvenMessageCodec::encode(message).value();
        const auto header = TLVFramingProtocol::makeHeader(rawValue(sorvenMessageType(message)),
                                                           static_cast<std::uint32_t>(body.size()));
        return std::string(header.begin(), header.end()) + std::string(body.begin(), body.end());
    };
    struct Case {
        const char* name;
        OtherProgram::Serve serve;
    };
    // The null serve leaves the connection in the kernel's queue: connecting works, yet no answer
    // comes. The last case sends a well-formed response under an identifier made up on the spot,
    // so correct framing alone must not pass for an answer to the question.
    const Case others[] = {
        {"accepts and says nothing", nullptr},
        {"closes at once", [](int) {}},
        {"talks nonsense", [](int c) { converse(c, [](const std::string&) { return std::string(64, '\x7f'); }); }},
        {"echoes the question", [](int c) { converse(c, [](const std::string& heard) { return heard; }); }},
        {"answers in our framing, not the question",
         [&](int c) { converse(c, [&](const std::string&) { return frame(Response(makeUuidBytes(), true)); }); }},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        const auto path = socket.directory() / "taken";
        // The program of the previous turn leaves its socket file behind, and bind fails on a path
        // that exists. In the first turn there is nothing to remove, which is no error.
        fs::remove(path);
        OtherProgram program(path, other.serve);
        // A silent program uses up the whole wait, so it is kept to half a second here, against
        // the minute granted to the real listener.
        EXPECT_EQ(CameraSocketPath::identifyListener(path, std::chrono::milliseconds(500)),
                  make_error_code(TransportError::socketHeldByOther));
    }
}

}  // namespace
}  // namespace sorven
