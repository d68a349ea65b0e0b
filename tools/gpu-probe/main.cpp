// gpu-probe: prints one JSON line about this machine's GL device (renderer,
// GL version, extensions, the capability and why) and the result of a
// render + conversion + read-back self-test.
//   gpu-probe [--out FILE.png] [--size WIDTHxHEIGHT]
//   gpu-probe --overlay FILE.json --out FILE.png   (a text or image layer
//   drawn through the overlay texture cache instead of the self-test)
// Exit status: 0 when the self-test passed, 1 when it failed, 2 for bad
// arguments, 3 without a device.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "GpuSelfTest.h"
#include "OverlayProbe.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/logging/LoggingSystem.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/PixelBufferPng.h"
#include "kit/media/gpu/SharedGpu.h"
#include "tools/console/JsonOutput.h"
#include "tools/console/StderrLogHandler.h"
#include "tools/console/Usage.h"

namespace {

constexpr const char* usageText =
    "usage: gpu-probe [--out FILE.png] [--size WIDTHxHEIGHT]\n"
    "       gpu-probe --overlay FILE.json --out FILE.png\n";

// Kept apart from 1 so a script can tell a machine without a device from one that fails the test.
constexpr int noDeviceExitStatus = 3;

// Ends the process, so the code after a call can rely on the checked condition.
[[noreturn]] void usage(const std::string& problem) {
    std::exit(sorven::tools::usageError("gpu-probe", problem, usageText));
}

}  // namespace

// Arguments are settled before the GPU is touched. From then on the report gathers in `line`, and
// each return below prints it once before giving the exit status.
static int runTool(int argc, char** argv) {
    using namespace sorven;
    if (tools::asksForHelp(argc, argv)) return tools::printUsage(usageText);
    std::filesystem::path out, overlay;
    int width = 640, height = 360;
    // An option that lacks its value fails the `i + 1 < argc` test and ends in the last branch as
    // unknown.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (option == "--overlay" && i + 1 < argc) {
            overlay = argv[++i];
        } else if (option == "--size" && i + 1 < argc) {
            // Both numbers must be read: "640" alone yields 1 and is refused. The upper limit
            // keeps the BGRA read-back to at most 8192 * 8192 * 4 = 268,435,456 bytes.
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 2 || height < 2 || width > 8192 ||
                height > 8192)
                usage("--size takes WIDTHxHEIGHT between 2 and 8192");
        } else {
            usage("unknown option " + option);
        }
    }
    // Only overlay mode demands an output file; for the self-test the PNG is optional.
    if (!overlay.empty() && out.empty()) usage("--overlay needs --out FILE.png");
    // Configuration and logging come before the first SharedGpu call, so whatever device setup
    // logs already meets the handler installed here.
    EnvironmentConstants constants;
    Constants::configureOnce(constants);
    // Standard output carries only the JSON line.
    LoggingSystem::bootstrap([](const std::string& label) {
        return std::make_unique<tools::StderrLogHandler>(label, LogHandlerLevel::warning);
    });

    nlohmann::json line;
    auto device = SharedGpu::device();
    // These five fields are filled in with or without a device.
    line["device"] = device != nullptr;
    line["capable"] = SharedGpu::hasCapableGPU();
    line["capabilityReason"] = SharedGpu::capability().reason;
    line["supportsColorAttachmentFragmentInput"] = SharedGpu::supportsColorAttachmentFragmentInput();
    line["commandQueue"] = SharedGpu::commandQueue() != nullptr;
    if (!device) {
        line["reason"] = SharedGpu::deviceUnavailableReason();
        // Nulls and an empty array keep these keys present for readers of the line even without a
        // device.
        line["renderer"] = nullptr;
        line["glVersion"] = nullptr;
        line["extensions"] = nlohmann::json::array();
        tools::printJsonLine(line);
        return noDeviceExitStatus;
    }
    const auto& info = device->info();
    line["renderer"] = device->name();
    line["vendor"] = info.vendor;
    line["glVersion"] = info.version;
    line["glslVersion"] = info.shadingLanguageVersion;
    line["extensions"] = info.extensions;

    // Replaces the self-test altogether, so --size has no effect in this mode.
    if (!overlay.empty()) {
        auto result = tools::probeOverlay(overlay, out);
        line["overlay"] = result.report;
        tools::printJsonLine(line);
        return result.passed ? 0 : 1;
    }

    const auto test = tools::runSelfTest(*device, width, height);
    // The two maxima stay 0 when the test stopped before comparing, so they mean something only
    // when read together with `error`.
    nlohmann::json self{{"passed", test.passed},
                        {"width", test.width},
                        {"height", test.height},
                        {"maxLumaError", test.maxLumaError},
                        {"maxChromaError", test.maxChromaError}};
    if (!test.error.empty()) self["error"] = test.error;
    // `bgra` is empty when the test failed before or during read-back, and then no file is
    // written. A failed comparison still leaves a picture to save.
    if (!out.empty() && !test.bgra.empty()) {
        // `test` is const, so nothing may write through this plane. Rows are packed: 640 pixels
        // make 2560 bytes.
        const PixelBuffer::PlaneMemory plane{const_cast<std::uint8_t*>(test.bgra.data()),
                                             static_cast<std::size_t>(width) * 4};
        auto picture = PixelBuffer::wrap(PixelFormat::bgra, width, height, {&plane, 1}, nullptr);
        // A failed wrap is turned into an error code so that both failures are reported the same
        // way below.
        const auto error = picture ? writeToPNGFile(*picture, out) : std::make_error_code(std::errc::invalid_argument);
        self["out"] = out.string();
        if (error) {
            self["outError"] = error.message();
            // A picture that could not be saved fails the run even if the conversion passed, which
            // is why the exit status is taken from `self` and not from `test`.
            self["passed"] = false;
        }
    }
    line["selfTest"] = self;
    tools::printJsonLine(line);
    return self["passed"].get<bool>() ? 0 : 1;
}

int main(int argc, char** argv) {
    return sorven::tools::runGuarded([&] { return runTool(argc, argv); });
}
