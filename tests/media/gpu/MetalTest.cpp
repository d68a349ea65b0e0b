// The process-wide device on this machine's GPU (llvmpipe in CI).
#include <gtest/gtest.h>

#include <cstdlib>

#include "GpuTestDevice.h"
#include "kit/media/gpu/Metal.h"

namespace sorven {
namespace {

// The capability reads the standard settings file; keep it private to the run.
const test::TempDir& configHome() {
    // Both statics are set up once, on the first call, and the directory must exist before its
    // path goes into the environment. Each test calls this before it touches Metal, so that the
    // settings are first read from here.
    static test::TempDir dir;
    static const int set = setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    (void)set;
    return dir;
}

TEST(MetalTest, SharedMembersDescribeTheChosenDevice) {
    configHome();
    SORVEN_REQUIRE_GPU();
    auto device = Metal::device();
    ASSERT_TRUE(device) << Metal::deviceUnavailableReason();
    EXPECT_EQ(device, Metal::device()) << "made once";
    EXPECT_EQ(device->info().renderer, device->name());
    EXPECT_TRUE(device->info().coreProfile);
    EXPECT_TRUE(device->info().atLeast(4, 5));
    ASSERT_TRUE(Metal::commandQueue());
    EXPECT_EQ(Metal::commandQueue()->device(), device);
    EXPECT_TRUE(Metal::cvTextureCache());
    EXPECT_TRUE(Metal::textureLoader());
    // Framebuffer fetch alone is not enough: a device whose name starts with AMD reports no
    // support even when it has the extension.
    EXPECT_EQ(Metal::supportsColorAttachmentFragmentInput(),
              device->hasFramebufferFetch() && !device->name().starts_with("AMD"));
    // On this platform the answer means a hardware renderer, so it is false on llvmpipe.
    EXPECT_EQ(Metal::isAppleGPU(), !gpu::isSoftwareRenderer(device->name())) << Metal::capability().reason;
    EXPECT_FALSE(Metal::capability().reason.empty());
}

TEST(MetalTest, GLRunsOnlyOnTheDevicesNamedThread) {
    configHome();
    SORVEN_REQUIRE_GPU();
    auto device = Metal::device();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->queue().label(), "co.sorven.GPU");
    EXPECT_FALSE(device->queue().isCurrent());
    // The test's own thread is not the queue's, so only work passed through sync sees itself as
    // current.
    EXPECT_TRUE(device->queue().sync([&] { return device->queue().isCurrent(); }));
#if defined(SORVEN_DCHECK_IS_ON) && SORVEN_DCHECK_IS_ON
    // The check exists only in builds with debug checks, so the death test is compiled only there.
    EXPECT_DEATH(device->glState(), "RUN_ON|queue");
#endif
}

}  // namespace
}  // namespace sorven
