// With EGL's vendor libraries hidden there is no GPU: every shared member is
// absent or false, and nothing crashes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kit/media/gpu/SharedGpu.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

// Before anything in this process asks EGL for a vendor.
const int hidden = [] {
    setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent", 1);
    static test::TempDir configHome;
    setenv("XDG_CONFIG_HOME", configHome.path().c_str(), 1);
    return 0;
}();

TEST(NoDeviceTest, EveryMemberIsAbsentOrFalse) {
    test::configureConstantsForTests();
    EXPECT_FALSE(SharedGpu::device());
    EXPECT_FALSE(SharedGpu::deviceUnavailableReason().empty());
    EXPECT_FALSE(SharedGpu::commandQueue());
    EXPECT_FALSE(SharedGpu::pixelBufferTextureCache());
    EXPECT_FALSE(SharedGpu::textureLoader());
    EXPECT_FALSE(SharedGpu::supportsColorAttachmentFragmentInput());
    EXPECT_FALSE(SharedGpu::hasCapableGPU());
    EXPECT_EQ(SharedGpu::capability().reason, "no GPU device");
    std::string why;
    EXPECT_FALSE(gpu::Device::createSystemDefault(&why));
    EXPECT_NE(why.find("no EGL vendor"), std::string::npos) << why;
}

}  // namespace
}  // namespace sorven
