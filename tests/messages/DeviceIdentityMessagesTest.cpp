#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "kit/messages/SorvenMessageCodec.h"
#include "kit/settings/UserDefault.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using CaptureDevice = DeviceInformation::CaptureDevice;
using Type = DeviceInformation::CaptureDeviceType;

std::shared_ptr<const CaptureDevice> lens(Type type, bool depth = false, bool neural = false) {
    return std::make_shared<const CaptureDevice>(type, depth, neural);
}

TEST(DeviceIdentityMessages, LensesCompareByValue) {
    EXPECT_EQ(*lens(Type::wide, true, false), *lens(Type::wide, true, false));
    EXPECT_NE(*lens(Type::wide, true, false), *lens(Type::wide, true, true));
    EXPECT_NE(*lens(Type::wide), *lens(Type::telephoto));
    const CaptureDevice absentFlags(Type::selfie, std::nullopt, std::nullopt);
    EXPECT_FALSE(absentFlags.supportsDepthData());
    EXPECT_FALSE(absentFlags.hasNeuralEngine());
    const std::vector<std::pair<Type, std::string_view>> names = {{Type::none, "None"},
                                                                  {Type::selfie, "Selfie"},
                                                                  {Type::ultraWide, "Ultra Wide"},
                                                                  {Type::wide, "Wide"},
                                                                  {Type::telephoto, "Telephoto"}};
    for (const auto& [type, name] : names) EXPECT_EQ(DeviceInformation::description(type), name);
}

TEST(DeviceIdentityMessages, LensesStoreAsJsonWithTheirFieldNames) {
    const auto original = lens(Type::ultraWide, true, false);
    const auto json = original->toJson();
    EXPECT_EQ(json, nlohmann::json::parse(R"({"type":2,"supportsDepthData":true,"hasNeuralEngine":false})"));
    const auto back = CaptureDevice::fromJson(json);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, *original);
    for (const char* bad :
         {R"({"type":9,"supportsDepthData":true,"hasNeuralEngine":false})",
          R"({"type":1,"supportsDepthData":"yes","hasNeuralEngine":false})", R"({"type":1,"hasNeuralEngine":false})",
          R"([1,true,false])", R"({"type":-1,"supportsDepthData":true,"hasNeuralEngine":false})"}) {
        EXPECT_EQ(CaptureDevice::fromJson(nlohmann::json::parse(bad)), nullptr) << bad;
    }
}

// A lens kept as a setting: written in its JSON form, read back equal, and
// a stored value that is no lens reads as no value.
TEST(DeviceIdentityMessages, ALensCanBeKeptInASetting) {
    test::TempDir dir;
    DefaultsStore store(dir / "settings.json");
    UserDefault<CaptureDevice> setting("selectedLens", std::nullopt, store);
    EXPECT_FALSE(setting.wrappedValue());
    const auto original = lens(Type::telephoto, false, true);
    setting.setWrappedValue(*original);
    ASSERT_TRUE(setting.wrappedValue());
    EXPECT_EQ(*setting.wrappedValue(), *original);
    auto stored = DefaultsStore(dir / "settings.json").object("selectedLens");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind, DefaultsStore::Kind::structured);
    EXPECT_EQ(stored->json, original->toJson());

    store.set("selectedLens", DefaultsStore::Value::structured(nlohmann::json::parse(R"({"type":"wide"})")));
    EXPECT_FALSE(setting.wrappedValue());
}

TEST(DeviceIdentityMessages, DebugDescriptionShowsEveryFieldAndAbsence) {
    const auto info = DeviceInformation::make(40u, std::nullopt, std::string("serious"), lens(Type::wide),
                                              std::vector<DeviceInformation::CaptureDevicePtr>{});
    const auto text = info->debugDescription();
    EXPECT_EQ(text.rfind("<DeviceInformation: 0x", 0), 0u) << text;
    for (const char* part :
         {"> sorvenMessageType: deviceInformation; ", "batteryLevel: 40; ", "batteryState: absent; ",
          "thermalState: \"serious\"; ", "selectedCaptureDevice: CaptureDevice(type: Wide", "captureDevices: []"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    }
}

// The device and its information are shared: a change made through one
// holder is what every other holder and the next encoding see.
TEST(DeviceIdentityMessages, SharedDeviceChangesAreSeenByEveryHolder) {
    const auto info = DeviceInformation::make(std::nullopt, std::nullopt, std::nullopt, nullptr, std::nullopt);
    const auto device = NetworkDevice::make("ID-1", "Phone", info);
    const auto otherHolder = device;
    device->deviceInformation()->setSelectedCaptureDevice(lens(Type::telephoto));
    EXPECT_EQ(*otherHolder->deviceInformation()->selectedCaptureDevice(), *lens(Type::telephoto));
    device->modifyDeviceInformation([](std::shared_ptr<DeviceInformation>) {
        return DeviceInformation::make(10u, DeviceInformation::BatteryState::unplugged, std::nullopt, nullptr,
                                       std::nullopt);
    });
    EXPECT_EQ(otherHolder->deviceInformation()->batteryLevel(), 10u);
    device->setDeviceInformation(nullptr);  // never leaves the device without information
    ASSERT_NE(otherHolder->deviceInformation(), nullptr);
    EXPECT_FALSE(otherHolder->deviceInformation()->batteryLevel().has_value());
}

// Link queues encode the device while the user interface changes its lens
// and its information.
TEST(DeviceIdentityMessages, EncodingWhileTheInterfaceChangesTheDeviceIsSafe) {
    const auto device = NetworkDevice::make(
        "ID-2", "Phone", DeviceInformation::make(std::nullopt, std::nullopt, std::nullopt, nullptr, std::nullopt));
    std::atomic<bool> stop{false};
    std::thread interface([&] {
        int i = 0;
        while (!stop) {
            const auto type = static_cast<Type>(i++ % 5);
            if (i % 7 == 0) {
                device->setDeviceInformation(DeviceInformation::make(static_cast<std::uint32_t>(i), std::nullopt,
                                                                     std::nullopt, nullptr, std::nullopt));
            }
            device->deviceInformation()->setSelectedCaptureDevice(i % 3 == 0 ? nullptr : lens(type));
        }
    });
    for (int i = 0; i < 3000; ++i) {
        const auto body = SorvenMessageCodec::encode(device);
        ASSERT_TRUE(body.ok());
        const auto back = SorvenMessageCodec::decode(SorvenMessageType::networkDevice, body.value());
        ASSERT_TRUE(back.ok()) << back.error().description();
        EXPECT_EQ(std::get<std::shared_ptr<NetworkDevice>>(*back.value())->deviceID(), "ID-2");
    }
    stop = true;
    interface.join();
}

}  // namespace
}  // namespace sorven
