// The process-wide device on this machine's GPU (llvmpipe in CI).
#include <gtest/gtest.h>

#include <cstdlib>

#include "GpuTestDevice.h"
#include "kit/media/gpu/SharedGpu.h"

namespace sorven {
namespace {

// The capability reads the standard settings file; keep it private to the run.
const test::TempDir& configHome() {
    static test::TempDir dir;
    static const int set = setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    (void)set;
    return dir;
}

TEST(SharedGpuTest, SharedMembersDescribeTheChosenDevice) {
    configHome();
    SORVEN_REQUIRE_GPU();
    auto device = SharedGpu::device();
    ASSERT_TRUE(device) << SharedGpu::deviceUnavailableReason();
    EXPECT_EQ(device, SharedGpu::device()) << "made once";
    EXPECT_EQ(device->info().renderer, device->name());
    EXPECT_TRUE(device->info().coreProfile);
    EXPECT_TRUE(device->info().atLeast(4, 5));
    ASSERT_TRUE(SharedGpu::commandQueue());
    EXPECT_EQ(SharedGpu::commandQueue()->device(), device);
    EXPECT_TRUE(SharedGpu::pixelBufferTextureCache());
    EXPECT_TRUE(SharedGpu::textureLoader());
    EXPECT_EQ(SharedGpu::supportsColorAttachmentFragmentInput(),
              device->hasFramebufferFetch() && !device->name().starts_with("AMD"));
    EXPECT_EQ(SharedGpu::hasCapableGPU(), !gpu::isSoftwareRenderer(device->name())) << SharedGpu::capability().reason;
    EXPECT_FALSE(SharedGpu::capability().reason.empty());
}

TEST(SharedGpuTest, GLRunsOnlyOnTheDevicesNamedThread) {
    configHome();
    SORVEN_REQUIRE_GPU();
    auto device = SharedGpu::device();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->queue().label(), "co.sorven.GPU");
    EXPECT_FALSE(device->queue().isCurrent());
    EXPECT_TRUE(device->queue().sync([&] { return device->queue().isCurrent(); }));
#if defined(SORVEN_DCHECK_IS_ON) && SORVEN_DCHECK_IS_ON
    EXPECT_DEATH(device->glState(), "RUN_ON|queue");
#endif
}

}  // namespace
}  // namespace sorven
