// The runner started where no Avahi daemon runs, not even the bus it is
// reached through: phones that know its address still connect and register,
// and once a daemon comes up (on the bus the runner was pointed at) the
// service is advertised without the runner being restarted.
#include <gtest/gtest.h>
#include <unistd.h>

#include "LinkToolsFixture.h"
#include "link/bonjour/BonjourTestSupport.h"
#include "link/bonjour/PrivateAvahi.h"

namespace sorven {
namespace {

using nlohmann::json;
using test::LinkToolsTest;

TEST_F(LinkToolsTest, WithoutAvahiPhonesConnectByAddressAndTheServiceIsAdvertisedOnceTheDaemonRuns) {
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback (scripts/services/avahi.start)");
    if (::geteuid() != 0) GTEST_SKIP() << "a private avahi-daemon needs root";
    test::PrivateAvahi avahi(dir / "avahi-later");
    // The runner and avahi-browse use a bus that does not exist yet.
    environment.emplace_back("DBUS_SYSTEM_BUS_ADDRESS", avahi.busAddress());
    ASSERT_NO_FATAL_FAILURE(startLink({"--no-usb"}));
    EXPECT_TRUE(link->waitForErrorText("No Avahi daemon"));

    auto phone = startPhone({"--device-id", "by-address", "--connect", "127.0.0.1:" + std::to_string(port)});
    EXPECT_TRUE(link->waitFor([](const json& e) { return phonesAre(e, "by-address", {"tcp"}); }));
    EXPECT_TRUE(link->events("serviceName").empty());

    ASSERT_TRUE(avahi.start());
    auto named = link->waitForEvent("serviceName", std::chrono::seconds(30));
    ASSERT_TRUE(named) << "the service was not advertised once the daemon ran";
    EXPECT_EQ((*named)["port"].get<int>(), port);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", avahi.busAddress().c_str(), 1);
    EXPECT_TRUE(
        test::eventually([&] { return test::browsedOnPort(serviceType, port).has_value(); }, std::chrono::seconds(20)));
    // Said once, however often the runner looked for the daemon.
    std::size_t said = 0;
    for (const auto& line : link->errorLines()) said += line.find("No Avahi daemon") != std::string::npos;
    EXPECT_EQ(said, 1u);

    // A daemon that restarts gets the service registered again.
    auto before = link->lineCount();
    ASSERT_TRUE(avahi.stopDaemon());
    ASSERT_TRUE(avahi.startDaemon());
    EXPECT_TRUE(link->waitForEvent("serviceName", std::chrono::seconds(30), before));
}

}  // namespace
}  // namespace sorven
