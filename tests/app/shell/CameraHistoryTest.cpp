// The camera history on a virtual clock: only lists that stayed for a second
// are stored, and this system's own virtual camera never is.
#include <gtest/gtest.h>

#include "app/model/shell/CameraHistory.h"
#include "kit/core/Constants.h"
#include "kit/messages/NetworkDevice.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/reactive/Published.h"
#include "kit/scenes/Camera.h"
#include "support/TestSupport.h"

namespace sorven::shell {
namespace {

CaptureDevice device(const std::string& id) {
    CaptureDevice d;
    d.uniqueID = id;
    d.localizedName = id;
    return d;
}

TEST(CameraHistoryTest, StoresOnlyListsThatStayedASecondAndNeverOurOwnVirtualCamera) {
    test::configureConstantsForTests();
    VirtualExecutor main;
    Published<CaptureDeviceList> devices{CaptureDeviceList{}};
    Published<ConnectionGroup::Cameras> phones{ConnectionGroup::Cameras{}};
    std::vector<std::vector<std::string>> stored;
    CameraHistory history(devices.publisher(), phones.publisher(), main,
                          [&](const std::vector<std::string>& ids) { stored.push_back(ids); });

    main.advance(std::chrono::milliseconds(1100));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].empty());

    // Plugged in and out again within the second: never stored.
    devices.set({device("usb-cam-1")});
    main.advance(std::chrono::milliseconds(400));
    devices.set({});
    main.advance(std::chrono::milliseconds(1100));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored[1].empty());

    // Our virtual camera, under any of its identifiers, is no camera of the user's.
    CaptureDeviceList listed{device("usb-cam-2")};
    for (auto id : Constants::allDALUniqueIDs) listed.push_back(device(std::string(Constants::rawValue(id))));
    devices.set(listed);
    phones.set({{7, Camera::networkCamera(NetworkDevice::make("PHONE-1", "Phone", nullptr))}});
    main.advance(std::chrono::milliseconds(1100));
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[2], (std::vector<std::string>{"usb-cam-2", "PHONE-1"}));
}

}  // namespace
}  // namespace sorven::shell
