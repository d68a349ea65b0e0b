// sorven-camera-host with one client that stays and, round after round, a
// second client killed (SIGKILL) while the pictures flow, 0.2 to 1 s after
// it started: a client killed in the middle of a cycle never finishes it,
// and the node must go on all the same. The staying client gets pictures in
// every second, and a client that comes after the last round gets pictures.
// The host runs without the application: the placeholder flows, at the rate
// of the live path.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "CameraClient.h"

namespace sorven::camera {
namespace {

using nlohmann::json;
using sorven::test::ToolProcess;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a step may take before the test calls it a hang.
constexpr auto hangDeadline = 2min;

// Counts, by the second, the pictures a running client writes to its file
// (one corner each), polling the file's size on a thread of its own.
class PicturesPerSecond {
public:
    explicit PicturesPerSecond(std::filesystem::path file) : file_(std::move(file)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                std::error_code error;
                const auto size = std::filesystem::file_size(file_, error);
                const auto pictures = error ? 0 : static_cast<std::uint64_t>(size) / test::cornerBytes;
                {
                    std::lock_guard lock(mutex_);
                    if (pictures > seen_) {
                        if (seen_ == 0) first_ = Clock::now();
                        const auto second = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - first_);
                        counts_.resize(static_cast<std::size_t>(second.count()) + 1, 0);
                        counts_.back() += pictures - seen_;
                        seen_ = pictures;
                    }
                }
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    ~PicturesPerSecond() {
        stop_ = true;
        thread_.join();
    }

    std::uint64_t total() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // The pictures of each whole second since the first picture, the
    // second running now left out.
    std::vector<std::uint64_t> wholeSeconds() const {
        std::lock_guard lock(mutex_);
        if (seen_ == 0) return {};
        auto counts = counts_;
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - first_);
        counts.resize(static_cast<std::size_t>(now.count()), 0);
        return counts;
    }

private:
    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::uint64_t seen_ = 0;
    Clock::time_point first_{};
    std::vector<std::uint64_t> counts_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(CameraHostKilledClients, TheOtherClientsKeepTheirPicturesAndANewOneGetsThem) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
    sorven::test::TempDir dir;
    ToolProcess host(test::host(), {});
    ASSERT_TRUE(host.running());
    ASSERT_TRUE(host.waitForEvent("ready", hangDeadline)) << "the camera host never said it was ready";

    const auto steadyFile = dir / "steady.rgbx";
    ToolProcess steady("/usr/bin/env", test::client(1'000'000, test::cornerTail(steadyFile)));
    PicturesPerSecond pictures(steadyFile);
    ASSERT_TRUE(sorven::test::eventually([&] { return pictures.total() > 0; }, hangDeadline))
        << "the staying client got no picture";

    // The kills land anywhere in a cycle; the seed is printed so that a
    // failing order can be run again.
    const auto seed = static_cast<std::uint32_t>(std::random_device{}());
    std::cout << "seed " << seed << "\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> lifetime(200, 1000);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ToolProcess killed("/usr/bin/env", test::client(1'000'000));
        ASSERT_TRUE(killed.running());
        std::this_thread::sleep_for(std::chrono::milliseconds(lifetime(random)));
        ::kill(killed.pid(), SIGKILL);
        ASSERT_TRUE(killed.waitForExit(hangDeadline).has_value());
    }
    // A second more of the staying client after the last kill.
    const auto before = pictures.wholeSeconds().size();
    ASSERT_TRUE(sorven::test::eventually([&] { return pictures.wholeSeconds().size() > before + 1; }, hangDeadline));

    // A new client gets pictures.
    const auto lateFile = dir / "late.rgbx";
    const auto asked = Clock::now();
    ToolProcess late("/usr/bin/env", test::client(30, test::cornerTail(lateFile)));
    std::streamoff seen = 0;
    const bool lateGotPictures =
        sorven::test::eventually([&] { return test::newestCorner(lateFile, seen).has_value(); }, hangDeadline);
    std::cout << "a client started after the last round got its first picture after "
              << std::chrono::duration<double>(Clock::now() - asked).count() << " s\n";
    EXPECT_TRUE(lateGotPictures) << "a client started after the rounds got no picture";

    const auto seconds = pictures.wholeSeconds();
    std::cout << "the staying client's pictures, second by second:";
    for (const auto n : seconds) std::cout << " " << n;
    std::cout << "\n";
    std::vector<std::size_t> empty;
    for (std::size_t second = 0; second < seconds.size(); ++second)
        if (seconds[second] == 0) empty.push_back(second);
    EXPECT_TRUE(empty.empty()) << "the staying client got nothing in " << empty.size() << " of " << seconds.size()
                               << " seconds, the first being second " << (empty.empty() ? 0 : empty.front());
    json last;
    for (const auto& e : host.events("frames")) last = e;
    std::cout << "host: " << last.dump() << "\n";
    // Cycles that found no buffer are reported beside the pictures sent.
    EXPECT_TRUE(last.contains("missed")) << last.dump();
    if (lateGotPictures) {
        EXPECT_TRUE(late.waitForExit(hangDeadline).has_value()) << "the new client stopped short";
    }
}

}  // namespace
}  // namespace sorven::camera
