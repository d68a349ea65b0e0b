/*
 * Feeds a collector of system facts with a made-up machine and checks the JSON sections it
 * returns. FakeMachine writes files under a temporary root and hands out sources that point there,
 * with external tools switched off. Tests of the renderer query switch them on again, after
 * putting a script of their own first on PATH. A section appears only if something was found for
 * it, so absent keys are checked as well as present ones.
 */
#include "kit/core/diagnostics/SystemProfile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TestSupport.h"

using namespace sorven;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A machine laid out as files, the way /etc, /proc and /sys present it.
class FakeMachine {
public:
    // Makes missing parent directories and replaces a file that exists. The path must not start
    // with a slash: joining an absolute path would discard the temporary root and point at the
    // real system.
    void file(const std::string& relative, const std::string& content) {
        const fs::path path = root.path() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }
    SystemProfile::Sources sources() const {
        SystemProfile::Sources s;
        s.root = root.path();
        // Keeps the result down to the files written here, whatever tools the host has installed.
        s.runTools = false;
        return s;
    }
    test::TempDir root;
};

}  // namespace

TEST(SystemProfile, MapsTheSystemSourcesOntoTheSectionKeys) {
    FakeMachine m;
    m.file("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    m.file("proc/sys/kernel/ostype", "Linux\n");
    m.file("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    m.file("proc/sys/kernel/hostname", "studio\n");
    m.file("proc/sys/kernel/arch", "x86_64\n");
    // 187265 seconds are 2 days (172800) plus 14465 seconds, which is 4 hours and 1 full minute:
    // "2 days, 4:01".
    m.file("proc/uptime", "187265.31 1000.0\n");
    m.file("proc/cpuinfo",
           "processor\t: 0\nmodel name\t: Test CPU @ 3.0GHz\n\nprocessor\t: 1\nmodel name\t: Test CPU @ 3.0GHz\n");
    // The kB here are 1024 bytes, while the result counts in decimal GB: 16000000 * 1024 is
    // 16.384e9, shown as 16.38 GB. In the same way 8000000 kB become 8.19 GB.
    m.file("proc/meminfo", "MemTotal:       16000000 kB\nMemAvailable:    8000000 kB\nSwapTotal:             0 kB\n");
    m.file("sys/class/dmi/id/sys_vendor", "Maker\n");
    m.file("sys/class/dmi/id/product_name", "Laptop 14\n");
    m.file("sys/class/drm/card0/device/vendor", "0x8086\n");
    m.file("sys/class/drm/card0/device/device", "0x9a49\n");
    m.file("sys/class/drm/card0/device/uevent", "DRIVER=i915\nPCI_ID=8086:9A49\n");
    m.file("sys/class/drm/card0-eDP-1/status", "connected\n");
    // The first mode listed is the one expected as the resolution.
    m.file("sys/class/drm/card0-eDP-1/modes", "1920x1200\n1600x1200\n");
    m.file("sys/class/drm/card0-eDP-1/enabled", "enabled\n");
    // A connector with nothing attached must not show up among the card's displays.
    m.file("sys/class/drm/card0-HDMI-A-1/status", "disconnected\n");
    m.file("proc/asound/cards",
           " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n                      HDA Intel PCH at 0x1\n");
    // Only the first device can capture, so it alone is expected in the audio section, as hw:0,0.
    // The playback-only device 00-03 is left out.
    m.file("proc/asound/pcm",
           "00-00: ALC257 Analog : ALC257 Analog : playback 1 : capture 1\n00-03: HDMI 0 : HDMI 0 : playback 1\n");
    m.file("sys/class/video4linux/video0/name", "Integrated Camera: Integrated C\n");
    // video10 sorts before video2 as text. The expected order 0, 2, 10 shows that devices are
    // sorted by number.
    m.file("sys/class/video4linux/video10/name", "Second Camera\n");
    m.file("sys/class/video4linux/video2/name", "Integrated Camera: Integrated I\n");
    // The padding after the model name must be trimmed away.
    m.file("sys/class/nvme/nvme0/model", "FAST SSD 1TB            \n");
    m.file("sys/class/nvme/nvme0/firmware_rev", "1.0\n");

    const json profile = SystemProfile::collect(m.sources());

    const json software = profile.at("SPSoftwareDataType").at(0);
    EXPECT_EQ(software.at("os_version"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(software.at("kernel_version"), "Linux 6.1.0-18-amd64");
    EXPECT_EQ(software.at("local_host_name"), "studio");
    EXPECT_EQ(software.at("time_since_boot"), "2 days, 4:01");

    const json hardware = profile.at("SPHardwareDataType").at(0);
    EXPECT_EQ(hardware.at("machine_model"), "Maker Laptop 14");
    EXPECT_EQ(hardware.at("architecture"), "x86_64");
    EXPECT_EQ(hardware.at("cpu_type"), "Test CPU @ 3.0GHz");
    EXPECT_EQ(hardware.at("number_processors"), 2);
    EXPECT_EQ(hardware.at("physical_memory"), "16.38 GB");

    const json graphics = profile.at("SPDisplaysDataType").at(0);
    // The connector directories card0-eDP-1 and card0-HDMI-A-1 lie beside card0 but must not count
    // as cards.
    ASSERT_EQ(graphics.at("_items").size(), 1u);
    const json card = graphics.at("_items").at(0);
    EXPECT_EQ(card.at("driver"), "i915");
    EXPECT_EQ(card.at("vendor_id"), "0x8086");
    ASSERT_EQ(card.at("displays").size(), 1u);
    EXPECT_EQ(card.at("displays").at(0).at("_name"), "eDP-1");
    EXPECT_EQ(card.at("displays").at(0).at("resolution"), "1920x1200");

    const json audio = profile.at("SPAudioDataType").at(0).at("_items");
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio.at(0).at("_name"), "ALC257 Analog");
    // The name comes from proc/asound/cards, matched to the device by card number 0.
    EXPECT_EQ(audio.at(0).at("card"), "HDA Intel PCH");
    EXPECT_EQ(audio.at(0).at("device"), "hw:0,0");

    const json cameras = profile.at("SPCameraDataType").at(0).at("_items");
    ASSERT_EQ(cameras.size(), 3u);
    EXPECT_EQ(cameras.at(0).at("device"), "/dev/video0");
    EXPECT_EQ(cameras.at(1).at("device"), "/dev/video2");
    EXPECT_EQ(cameras.at(2).at("_name"), "Second Camera");

    EXPECT_EQ(profile.at("SPMemoryDataType").at(0).at("available_memory"), "8.19 GB");
    EXPECT_EQ(profile.at("SPNVMeDataType").at(0).at("_items").at(0).at("_name"), "FAST SSD 1TB");
}

TEST(SystemProfile, AMachineWithoutSourcesHasNoSections) {
    FakeMachine m;
    EXPECT_EQ(SystemProfile::collect(m.sources()), json::object());
    // A file without a single key=value line must give no software section, just like a missing
    // one.
    m.file("etc/os-release", "garbage without equals\n\x01\x02");
    // The card number has twenty digits and exceeds 64 bits, so reading it as an integer must not
    // make the collection fail.
    m.file("proc/asound/pcm", "99999999999999999999-0: x : y : capture 1\n");
    const json profile = SystemProfile::collect(m.sources());
    EXPECT_FALSE(profile.contains("SPSoftwareDataType"));
    EXPECT_TRUE(profile.contains("SPAudioDataType"));  // odd numbers are shown, not trusted
}

namespace {

// Puts a stand-in `glxinfo` first on PATH and a display in the environment.
void installRendererQuery(const test::TempDir& bin, const std::string& script) {
    const auto tool = bin / "glxinfo";
    std::ofstream(tool) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(tool, fs::perms::owner_all);
    // Prepended, so this script wins over a real glxinfo and over one installed earlier, while the
    // scripts can still find tools such as sleep. Both variables stay changed for the rest of the
    // process.
    setenv("PATH", (bin.path().string() + ":" + std::getenv("PATH")).c_str(), 1);
    setenv("DISPLAY", ":77", 1);
}

}  // namespace

TEST(SystemProfile, DisplaysCarryTheOpenGLRendererWhenADisplayIsThere) {
    test::TempDir bin;
    // The script fails unless its first argument is -B, which pins down how the tool is called.
    // Two of its lines carry a version, and only the core profile one may fill
    // opengl_core_version.
    installRendererQuery(bin,
                         "[ \"$1\" = -B ] || exit 1\n"
                         "echo 'name of display: :77'\n"
                         "echo 'OpenGL renderer string: llvmpipe (LLVM 15.0.6, 256 bits)'\n"
                         "echo 'OpenGL core profile version string: 4.5 (Core Profile) Mesa 22.3.6'\n"
                         "echo 'OpenGL version string: 4.5 (Compatibility Profile) Mesa 22.3.6'");
    // No files at all: the displays section then rests on the tool's answer alone and has no
    // _items.
    FakeMachine m;
    auto sources = m.sources();
    sources.runTools = true;
    const json graphics = SystemProfile::collect(sources).at("SPDisplaysDataType").at(0);
    EXPECT_EQ(graphics.at("opengl_renderer"), "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(graphics.at("opengl_core_version"), "4.5 (Core Profile) Mesa 22.3.6");
    EXPECT_FALSE(graphics.contains("_items"));

    // The script and DISPLAY are still in place, so the section can vanish only because tools are
    // off.
    sources.runTools = false;
    EXPECT_FALSE(SystemProfile::collect(sources).contains("SPDisplaysDataType"));
}

TEST(SystemProfile, AHangingRendererQueryCostsNoMoreThanItsTimeOut) {
    test::TempDir bin;
    // Prints a usable line before it hangs, so the test can tell whether a partial answer is
    // dropped.
    installRendererQuery(bin, "echo 'OpenGL renderer string: late'\nsleep 60");
    FakeMachine m;
    m.file("proc/sys/kernel/ostype", "Linux\n");
    auto sources = m.sources();
    sources.runTools = true;
    sources.toolTimeout = std::chrono::milliseconds(300);
    const auto started = MonotonicTime::now();
    const json profile = SystemProfile::collect(sources);
    // The limit is far above the 300 ms time-out to allow for a slow host, yet far below the
    // script's 60 seconds.
    EXPECT_LT(MonotonicTime::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(profile.contains("SPDisplaysDataType")) << "a timed-out answer is not trusted";
    // Sections read from files must survive the failed query.
    EXPECT_TRUE(profile.contains("SPSoftwareDataType"));
}
