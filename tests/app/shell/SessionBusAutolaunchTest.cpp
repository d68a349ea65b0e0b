// Whether the application keeps D-Bus from starting a session bus for it:
// only where no address is given and no bus of this user listens where
// D-Bus looks next; a bus that exists is used as before.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "app/model/shell/SessionBusAutolaunch.h"
#include "support/TestSupport.h"

namespace sorven::shell {
namespace {

TEST(SessionBusAutolaunchTest, OnlyWithoutAnAddressAndWithoutThisUsersBusSocketIsABusKeptFromStarting) {
    test::TempDir withSocket, withFile, empty;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (withSocket / "bus").string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::ofstream(withFile / "bus") << "not a socket";

    struct Case {
        const char* what;
        const char* address;
        std::string runtime;
        bool wouldStart;
    } cases[] = {
        {"an address given", "unix:path=/run/user/1000/bus", "", false},
        {"an address given beside no socket", "unix:abstract=x", empty.path().string(), false},
        {"this user's bus socket", nullptr, withSocket.path().string(), false},
        {"an empty address counts as none", "", withSocket.path().string(), false},
        {"no runtime folder", nullptr, "", true},
        {"no socket in the runtime folder", "", empty.path().string(), true},
        {"a file where the socket belongs", nullptr, withFile.path().string(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionBusAutolaunch::wouldStartABus(c.address, c.runtime.empty() ? nullptr : c.runtime.c_str()),
                  c.wouldStart)
            << c.what;
    ::close(listener);
}

}  // namespace
}  // namespace sorven::shell
