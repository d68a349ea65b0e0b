// A command-line phone built on the phone side of the link: it announces a
// device, answers device requests, accepts the USB tunnel, joins the
// application over TCP (a given address, a Bonjour name or the first service
// found), streams HEVC access units at a steady rate, and prints every
// message it receives and every change of its link as JSON lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "AccessUnitSource.h"
#include "kit/link/phone/NetworkClientManager.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/DispatchQueue.h"

namespace sorven::tools {

class PhoneSimulator {
public:
    struct Settings {
        std::string deviceID;
        std::string deviceName = "Phone Simulator";
        // Whether the phone tells who it is; a silent phone only connects.
        bool announce = true;
        bool usb = false;
        // The USB listener's port; nothing: the build constant, 0: any free one.
        std::optional<std::uint16_t> usbPort;
        std::unique_ptr<AccessUnitSource> video;
        int framesPerSecond = 30;
        // Stop streaming after this many pictures.
        std::optional<std::uint64_t> frameLimit;
        // RawHEVCData (packed) rather than HEVCData (property list).
        bool packedVideo = true;
        // Where each numbered picture's send time goes: a line "NUMBER NS"
        // (CLOCK_MONOTONIC nanoseconds when the unit was handed to the link).
        std::string sendTimesPath;
    };

    // Its links draw on `bodyBudget` for bodies still arriving; the budget
    // outlives the simulator.
    PhoneSimulator(Settings settings, UnfinishedBodyBudget& bodyBudget);
    ~PhoneSimulator();
    PhoneSimulator(const PhoneSimulator&) = delete;
    PhoneSimulator& operator=(const PhoneSimulator&) = delete;

    void connect(const std::string& host, std::uint16_t port);
    void connectToService(const std::string& name);
    // Connects to the first service the Bonjour browser finds on this machine.
    void browse();

    // One command line; returns false for "quit". Unknown commands are
    // reported and ignored.
    bool handle(const std::string& line);

private:
    void observe();
    void scheduleNextFrame();
    void sendFrame();
    void printStatus();

    // Counts shared with send completions, which may come after the
    // simulator is gone.
    struct VideoCounts {
        std::atomic<std::uint64_t> sent{0};
        std::atomic<std::uint64_t> failed{0};
        std::atomic<std::uint64_t> inFlight{0};
        std::atomic<bool> limitReached{false};
        std::atomic<bool> doneReported{false};
        // Reports the end of streaming once the last send has completed.
        void finishIfDone();
    };

    Settings settings_;
    std::shared_ptr<NetworkClientManager> manager_;
    std::shared_ptr<DispatchQueue> usbQueue_ = std::make_shared<DispatchQueue>("co.sorven.PhoneSim.usb");
    DispatchQueue videoQueue_{"co.sorven.PhoneSim.video"};
    std::shared_ptr<CancelFlag> videoTimer_ = std::make_shared<CancelFlag>();
    Instant videoStart_{};
    std::uint64_t framesTaken_ = 0;  // video queue only
    const std::shared_ptr<VideoCounts> counts_ = std::make_shared<VideoCounts>();
    std::atomic<bool> browsedOnce_{false};
    CancellableSet subscriptions_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> sendTimes_{nullptr, &std::fclose};  // video queue only
};

}  // namespace sorven::tools
