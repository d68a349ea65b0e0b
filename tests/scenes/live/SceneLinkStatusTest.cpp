// What reads the phone links, against a real connection group and a phone
// on a loopback TCP link: a camera layer showing that phone is connected
// exactly while the phone is registered, and the default scene takes the
// registered phone.
#include <gtest/gtest.h>

#include "kit/core/Constants.h"
#include "kit/livescenes/LayerLinkStatus.h"
#include "kit/livescenes/LinkDefaultScenes.h"
#include "kit/media/Image.h"
#include "link/server/LinkTestSupport.h"
#include "scenes/SceneTestSupport.h"

namespace sorven {
namespace {

class SceneLinkStatus : public ::testing::Test {
protected:
    void SetUp() override {
        test::configureConstantsForTests();
        group = ConnectionGroup::make({}, HostClock::shared());
        acceptor = std::make_unique<test::LoopbackAcceptor>(
            test::bodyBudget(),
            [this](std::shared_ptr<TCPNetworkConnection> link) { group->newConnectionHandler(std::move(link)); });
    }
    void TearDown() override { acceptor.reset(); }

    test::FakeMachine fakes;
    std::shared_ptr<ConnectionGroup> group;
    std::unique_ptr<test::LoopbackAcceptor> acceptor;
};

TEST_F(SceneLinkStatus, APhonesCameraLayerIsConnectedWhileThePhoneIsRegistered) {
    const OverlayCamera layer(Camera::networkCamera(NetworkDevice::make("PHONE-A", "Stale name", nullptr)));
    EXPECT_FALSE(isConnected(layer, *group));

    auto phone = std::make_unique<test::TcpPhone>(acceptor->port(), test::bodyBudget());
    ASSERT_TRUE(phone->waitUntilConnected());
    phone->announce("PHONE-A", "Alice's phone");
    ASSERT_TRUE(test::eventually([&] { return isConnected(layer, *group); }));
    // Another phone's registration says nothing about this one.
    EXPECT_FALSE(
        isConnected(OverlayCamera(Camera::networkCamera(NetworkDevice::make("PHONE-B", "", nullptr))), *group));

    phone.reset();
    EXPECT_TRUE(test::eventually([&] { return !isConnected(layer, *group); }));

    // Kinds that do not ask the links answer as they are.
    EXPECT_TRUE(isConnected(OverlayCamera(Camera::avCamera(fakes.devices->attach("usb-1", "Webcam"))), *group));
    EXPECT_TRUE(isConnected(OverlayCamera(Camera::setupCamera()), *group));
    EXPECT_FALSE(isConnected(OverlayCamera(), *group));
}

TEST_F(SceneLinkStatus, TheDefaultSceneTakesTheRegisteredPhoneOverLocalCameras) {
    fakes.devices->attach("usb-1", "Cam Link 4K");
    EXPECT_EQ(defaultScenes(*group, *fakes.devices).front()->title(), "Cam Link 4K");

    test::TcpPhone phone(acceptor->port(), test::bodyBudget());
    ASSERT_TRUE(phone.waitUntilConnected());
    phone.announce("PHONE-A", "Alice's phone");
    ASSERT_TRUE(test::eventually([&] { return !group->connectedCameras().empty(); }));

    const auto scenes = defaultScenes(*group, *fakes.devices);
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_EQ(scenes[0]->title(), "Alice's phone");
    const auto layer = *scenes[0]->baseLayer()->cameraLayer();
    ASSERT_TRUE(layer->camera());
    EXPECT_EQ(layer->camera()->id(), "PHONE-A");
    EXPECT_TRUE(isConnected(*layer, *group));
}

TEST_F(SceneLinkStatus, SourcesComeFromTheBuildConstantsAndTheCoreResources) {
    const auto sources = currentDefaultSceneSources(*group, *fakes.devices);
    EXPECT_TRUE(sources.phones.empty());
    EXPECT_EQ(sources.dalPrefix, Constants::conditionalConstants().DALprefix);
    EXPECT_FALSE(sources.dalPrefix.empty());
    // The picture ships with the core resources, which the build tree holds.
    ASSERT_TRUE(sources.placeholderPicture);
    EXPECT_EQ(sources.placeholderPicture->filename(), "Overlay-Install-Sorven-for-iOS.png");

    // With neither phone nor camera, the placeholder scene shows that picture.
    const auto scenes = defaultScenes(*group, *fakes.devices);
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_EQ(scenes[0]->title(), "Install Sorven for iOS");
    const auto pictures = scenes[0]->overlaysOf<OverlayImage>();
    ASSERT_EQ(pictures.size(), 1u);
    ASSERT_TRUE(pictures[0]->image());
    EXPECT_GT(pictures[0]->image()->width(), 0);
}

}  // namespace
}  // namespace sorven
