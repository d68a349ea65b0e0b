// Which GPU the process takes, by renderer name, and what it may do.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "GpuTestDevice.h"
#include "kit/media/gpu/DeviceChoice.h"

namespace sorven::gpu {
namespace {

// One machine as seen by renderer names: the default GPU, the listed ones, and what must come of
// them. Both the pure rule and a real device are run against these rows.
struct ChoiceRow {
    const char* name;
    std::optional<std::string> defaultName;
    std::vector<std::string> listed;
    std::optional<std::string> chosen;  // nothing: no device
    // Whether the list of GPUs has to be asked for at all; it must not be when the default is
    // acceptable or missing.
    bool listAsked;
    bool colorAttachmentInput;  // with framebuffer fetch
};

// Two different name tests are at work. "AMD" anywhere in the default's name makes the list be
// asked for, but a listed GPU is passed over just when its name begins with it. So "Radeon (AMD)
// RX 6600" leads to a look at the list and is then picked from it. If every listed name begins
// with "AMD", the default stays, even when another such GPU is listed first.
const ChoiceRow choiceRows[] = {
    {"DefaultBeginsWithAMD",
     "AMD Radeon Pro 5500M",
     {"AMD Radeon Pro 5500M", "Intel(R) UHD Graphics 630"},
     "Intel(R) UHD Graphics 630",
     true,
     true},
    {"AMDFurtherOnTakesFirstListedNotBeginningWithIt",
     "Radeon (AMD) RX 6600",
     {"Radeon (AMD) RX 6600", "NVIDIA T400"},
     "Radeon (AMD) RX 6600",
     true,
     true},
    {"OnlyAMDKeepsTheDefault",
     "AMD Radeon RX 580",
     {"AMD Radeon Pro W6800", "AMD Radeon RX 580"},
     "AMD Radeon RX 580",
     true,
     false},
    {"NoAMDIsChosenWithoutLooking",
     "Mesa Intel(R) Xe Graphics",
     {"AMD Radeon RX 580"},
     "Mesa Intel(R) Xe Graphics",
     false,
     true},
    {"EmptyListKeepsTheDefault", "AMD Radeon RX 580", {}, "AMD Radeon RX 580", true, false},
    {"NoDefaultNoDevice", std::nullopt, {"NVIDIA T400"}, std::nullopt, false, false},
};

class DeviceChoiceRows : public testing::TestWithParam<ChoiceRow> {};

TEST_P(DeviceChoiceRows, RulesPickByName) {
    const auto& row = GetParam();
    bool asked = false;
    // The list is handed over as a function so that it can be left uncalled; the flag records
    // whether it was.
    const auto choice = chooseDevice(row.defaultName, [&] {
        asked = true;
        return row.listed;
    });
    EXPECT_EQ(asked, row.listAsked);
    ASSERT_EQ(choice.has_value(), row.chosen.has_value());
    // The assertion above has made both sides agree, so this leaves early just for the row without
    // a default GPU.
    if (!choice) return;
    // The index applies when the choice is not the default. An index outside the list would throw
    // here and fail the test.
    const std::string name = choice->isDefault ? *row.defaultName : row.listed.at(choice->listedIndex);
    EXPECT_EQ(name, *row.chosen);
    EXPECT_EQ(supportsColorAttachmentFragmentInput(name, true), row.colorAttachmentInput);
    EXPECT_FALSE(supportsColorAttachmentFragmentInput(name, false)) << "needs framebuffer fetch";
}

// The same rows through a real device: each offered GPU is the real default
// context under the row's name.
class NamedSource final : public DeviceSource {
public:
    explicit NamedSource(const ChoiceRow& row) : row_(row) {}
    // The reason is written through `why` without a check, so the caller has to pass a valid
    // pointer.
    std::optional<DeviceCandidate> openDefault(std::string* why) override {
        if (!row_.defaultName) {
            *why = "none offered";
            return std::nullopt;
        }
        return DeviceCandidate{*row_.defaultName, EglContext::openDefault(why)};
    }
    std::vector<DeviceCandidate> openListed() override {
        // Counted, not just flagged, so the test can require that the list is opened once at most.
        ++listCalls;
        std::vector<DeviceCandidate> all;
        for (const auto& name : row_.listed) all.push_back({name, EglContext::openDefault()});
        return all;
    }
    int listCalls = 0;

private:
    // Held by reference: the row has to outlive the source, as the test's parameter does.
    const ChoiceRow& row_;
};

TEST_P(DeviceChoiceRows, DeviceTakesTheChosenGPU) {
    SORVEN_REQUIRE_GPU();
    const auto& row = GetParam();
    NamedSource source(row);
    std::string why;
    auto device = Device::create(source, &why);
    EXPECT_EQ(source.listCalls, row.listAsked ? 1 : 0);
    ASSERT_EQ(device != nullptr, row.chosen.has_value()) << why;
    if (!device) {
        // The source's own reason must come through Device::create unchanged.
        EXPECT_EQ(why, "none offered");
        return;
    }
    EXPECT_EQ(device->name(), *row.chosen);
    // The row assumes framebuffer fetch, which the real GPU behind the name may lack. The
    // expectation is therefore combined with what the device reports.
    EXPECT_EQ(supportsColorAttachmentFragmentInput(device->name(), device->hasFramebufferFetch()),
              row.colorAttachmentInput && device->hasFramebufferFetch());
    // The chosen context works: it runs a command buffer to completion.
    auto buffer = device->makeCommandQueue()->makeCommandBuffer();
    buffer->commit();
    buffer->waitUntilCompleted();
    EXPECT_EQ(buffer->status(), CommandBuffer::Status::completed);
}

// The row names become part of the test names, for which GoogleTest accepts letters, digits and
// underscores and no duplicates. New rows must keep to that.
INSTANTIATE_TEST_SUITE_P(Rows, DeviceChoiceRows, testing::ValuesIn(choiceRows),
                         [](const auto& info) { return std::string(info.param.name); });

GLInfo info(std::string renderer, int major, int minor, bool core) {
    GLInfo made;
    made.renderer = std::move(renderer);
    made.majorVersion = major;
    made.minorVersion = minor;
    made.coreProfile = core;
    return made;
}

TEST(CapabilityTest, HardwareGL45CoreOnlyUnlessForced) {
    struct Row {
        // No info stands for a machine without a device; no forced value leaves the decision to
        // the info.
        std::optional<GLInfo> info;
        std::optional<bool> forced;
        bool capable;
        const char* reasonHolds;
    };
    // A forced value wins over everything, even over a missing GPU. Software renderers are refused
    // by name although their version would do, also when the name stands further in, as in "zink
    // (llvmpipe)". The rest need at least 4.5 and a core profile: 4.1 core fails, and so does 4.6
    // without core.
    const Row rows[] = {
        {info("AMD Radeon RX 6800 (radeonsi, navi21, LLVM 15.0.6)", 4, 6, true), {}, true, "compute shaders"},
        {info("Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 4, 5, true), {}, true, "Intel"},
        {info("llvmpipe (LLVM 15.0.6, 256 bits)", 4, 5, true), {}, false, "software rasterizer"},
        {info("softpipe", 4, 5, true), {}, false, "software rasterizer"},
        {info("Software Rasterizer", 4, 5, true), {}, false, "software rasterizer"},
        {info("zink (llvmpipe)", 4, 6, true), {}, false, "software rasterizer"},
        {info("NVIDIA GeForce GT 710", 4, 1, true), {}, false, "below 4.5"},
        {info("NVIDIA GeForce RTX 3060", 4, 6, false), {}, false, "below 4.5 core"},
        {info("llvmpipe (LLVM 15.0.6, 256 bits)", 4, 5, true), true, true, "forced on"},
        {info("AMD Radeon RX 6800", 4, 6, true), false, false, "forced off"},
        {std::nullopt, {}, false, "no GPU"},
        {std::nullopt, true, true, "forced on"},
    };
    for (const auto& row : rows) {
        // The absent info is passed as a null pointer. The forced rows show that null must be
        // accepted and can still end up capable.
        const auto capability = evaluateCapability(row.info ? &*row.info : nullptr, row.forced);
        const std::string what = row.info ? row.info->renderer : "no device";
        EXPECT_EQ(capability.capable, row.capable) << what;
        // Just a part of the reason is compared, so the wording around it may change.
        EXPECT_NE(capability.reason.find(row.reasonHolds), std::string::npos) << what << ": " << capability.reason;
    }
}

}  // namespace
}  // namespace sorven::gpu
