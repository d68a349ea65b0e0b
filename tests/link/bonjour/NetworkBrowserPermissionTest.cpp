// A daemon that refuses this process (as a policy denying it the local
// network would): the browser tells its owner each time it meets the
// refusal and goes on trying, so the services appear once access is given.
// Runs a private bus and daemon of its own, whose policy the test changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "kit/core/Constants.h"
#include "kit/link/bonjour/NetworkBrowser.h"
#include "kit/link/bonjour/NetworkListener.h"
#include "link/bonjour/BonjourTestSupport.h"
#include "link/bonjour/PrivateAvahi.h"
#include "link/transport/LoopbackLinks.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

TEST(NetworkBrowserPermissionTest, ARefusalIsReportedEachTimeAndBrowsingGoesOnUntilAllowed) {
    test::configureConstantsForTests();
    SORVEN_REQUIRE_SERVICE(test::privateAvahiRunning(), "avahi-daemon on loopback (scripts/services/avahi.start)");
    if (::geteuid() != 0) GTEST_SKIP() << "a private avahi-daemon needs root";
    test::TempDir dir;
    test::PrivateAvahi avahi(dir.path());
    ASSERT_TRUE(avahi.start());
    setenv("DBUS_SYSTEM_BUS_ADDRESS", avahi.busAddress().c_str(), 1);
    ASSERT_TRUE(avahi.allowClients(false));

    NetworkBrowser browser([](const NetworkInterface& i) { return i.isLoopback(); });
    std::atomic<int> refusals{0};
    browser.setOnLocalNetworkPermissionDenied([&] { ++refusals; });
    browser.startBrowsing();
    // Each attempt meets the refusal, is reported, and is followed by another.
    ASSERT_TRUE(test::eventually([&] { return refusals >= 2; }, 20s));
    EXPECT_GE(browser.browseCount(), 2u);

    ASSERT_TRUE(avahi.allowClients(true));
    NetworkListener listener;
    listener.startListening(Constants::conditionalConstants().BonjourTCPServiceType,
                            test::loopbackParameters(test::bodyBudget()));
    ASSERT_TRUE(test::eventually([&] { return listener.localEndpointName() && listener.port(); }, 20s));
    const auto port = *listener.port();
    EXPECT_TRUE(test::eventually(
        [&] {
            for (const auto& r : browser.discoveredServices())
                if (r.endpoint.address() && r.endpoint.address()->second == port) return true;
            return false;
        },
        20s));
    const int refusalsOnceAllowed = refusals;
    std::this_thread::sleep_for(2 * NetworkBrowser::permissionRetryInterval);
    EXPECT_EQ(refusals, refusalsOnceAllowed) << "the browser kept retrying once it was allowed";
}

}  // namespace
}  // namespace sorven
