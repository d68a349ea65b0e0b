// Helpers for the scene model's tests: stand-ins for the capture
// subsystem's device and screen browsers, reading the fixture files, and
// catching a decoding error.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/scenes/CaptureDeviceBrowsing.h"
#include "kit/scenes/DisplaysAndWindowsBrowsing.h"
#include "kit/scenes/JsonDecodingError.h"
#include "kit/scenes/JsonReader.h"

namespace sorven::test {

class FakeCaptureDevices final : public CaptureDeviceBrowsing {
public:
    std::vector<VideoCaptureDevicePtr> attachedVideoDevices() const override {
        std::lock_guard lock(mutex_);
        return devices_;
    }
    VideoCaptureDevicePtr attach(const std::string& uniqueID, const std::string& name) {
        auto device = std::make_shared<const VideoCaptureDevice>(uniqueID, name);
        std::lock_guard lock(mutex_);
        devices_.push_back(device);
        return device;
    }
    void detachAll() {
        std::lock_guard lock(mutex_);
        devices_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<VideoCaptureDevicePtr> devices_;
};

class FakeScreens final : public DisplaysAndWindowsBrowsing {
public:
    std::vector<std::uint32_t> displays() const override { return displayIDs; }
    std::vector<std::optional<std::uint32_t>> windowIDs() const override { return windows; }

    std::vector<std::uint32_t> displayIDs;
    std::vector<std::optional<std::uint32_t>> windows;
};

// The machine a scene test reads with: attached cameras and shareable
// screens, handed to what asks (a document's root coding path, a screen
// layer).
struct FakeMachine {
    // The root of a document read with `devices`' cameras.
    JsonCodingPath root() const { return JsonCodingPath(*devices); }

    std::shared_ptr<FakeCaptureDevices> devices = std::make_shared<FakeCaptureDevices>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
};

#ifdef SORVEN_SCENE_FIXTURES
inline std::filesystem::path sceneFixture(const std::string& name) {
    return std::filesystem::path(SORVEN_SCENE_FIXTURES) / name;
}
#endif

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline nlohmann::json readJson(const std::filesystem::path& file) { return nlohmann::json::parse(readText(file)); }

// The error `decode` throws; nothing (and a test failure) when it does not.
inline std::optional<JsonDecodingError> decodingError(const std::function<void()>& decode) {
    try {
        decode();
    } catch (const JsonDecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoding succeeded";
    return std::nullopt;
}

}  // namespace sorven::test
