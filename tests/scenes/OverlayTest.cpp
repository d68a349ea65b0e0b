// The overlay kinds: copies, value equality and hashing of image and text
// layers, descriptions, the availability tests, and what writing does with
// a layer of a class none of the five kinds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SceneTestSupport.h"
#include "kit/core/Log.h"
#include "kit/scenes/Scene.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

// Makes a new value on each call, so a test can change one field of its own copy and compare it
// with the untouched rest.
OverlayImage::Content imageContent() {
    OverlayImage::Content content;
    content.imageName = "logo.png";
    content.opacity = 0.5;
    content.position = Quad({-1, -1}, {0, -1}, {-1, 0}, {0, 0});
    content.isMasked = true;
    content.controlRatioValue = 100;
    content.controlOpacityValue = 50;
    content.controlMaskValue = "behind";
    return content;
}

TEST(Overlay, AnImageCopyHasANewIdNoPictureAndEqualsItsSource) {
    const auto source = std::make_shared<OverlayImage>(makeUuidBytes(), imageContent());
    const auto copy = source->copyLayer();
    EXPECT_NE(copy->id(), source->id());
    EXPECT_FALSE(copy->image());
    // The ids differ by now, so equality must leave the id out and go by the content. isEqual,
    // which takes any overlay, has to agree with the operator.
    EXPECT_EQ(*copy, *source);
    EXPECT_TRUE(copy->isEqual(*source));
    // Equal layers must hash alike, or a hashed container would keep both.
    EXPECT_EQ(copy->hashValue(), source->hashValue());
    EXPECT_EQ(copy->content(), imageContent());
    EXPECT_EQ(source->description(), "OverlayImage<logo.png>");
    EXPECT_EQ(OverlayImage().description(),
              "OverlayImage<???"
              ">");

    // Every stored field counts, to the last coordinate.
    auto moved = imageContent();
    // Moves the corner from 0 to the smallest double above it. The layers must differ already, so
    // coordinates are compared exactly and without a tolerance.
    moved.position.topRight.x = std::nextafter(0.0, 1.0);
    EXPECT_FALSE(OverlayImage(makeUuidBytes(), moved) == *source);
}

TEST(Overlay, TextLayersCompareTheirFourteenFieldsAndAbsentDiffersFromFalse) {
    OverlayText::Content content;
    content.text = "Hello";
    content.fontSize = 32;
    content.textColor = 0xFFFFFF;
    const OverlayText first(makeUuidBytes(), content);
    const OverlayText second(makeUuidBytes(), content);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.hashValue(), second.hashValue());

    auto underlined = content;
    // Goes from absent to present with the value false. Both may look alike on screen, but they
    // are written differently, so they must not compare equal.
    underlined.isUnderlined = false;
    const OverlayText withFlag(makeUuidBytes(), underlined);
    EXPECT_FALSE(withFlag == first);
    // Unequal values may share a hash in general. That these two do not shows that the presence of
    // the flag goes into it.
    EXPECT_NE(withFlag.hashValue(), first.hashValue());

    const auto copy = first.copyLayer();
    EXPECT_NE(copy->id(), first.id());
    EXPECT_EQ(*copy, first);
    EXPECT_EQ(first.description(), "OverlayText<\"Hello\">");
    EXPECT_EQ(OverlayText().description(), "OverlayText<\"???\">");
    // An image and a text never compare equal, whatever their fields.
    EXPECT_FALSE(first.isEqual(OverlayImage()));
}

TEST(Overlay, CameraScreenAndVideoLayersCompareByIdentityAndCopyUnderNewIds) {
    const auto camera = std::make_shared<OverlayCamera>(Camera::setupCamera());
    const auto cameraCopy = camera->copyLayer();
    EXPECT_NE(cameraCopy->id(), camera->id());
    // Both layers hold the setup camera, yet they are unequal: for this kind a layer equals only
    // itself, unlike image and text layers.
    EXPECT_FALSE(cameraCopy->isEqual(*camera));
    EXPECT_TRUE(camera->isEqual(*camera));
    EXPECT_EQ(cameraCopy->camera(), Camera::setupCamera());

    const auto video = std::make_shared<OverlayVideo>(makeUuidBytes(), "placeholder");
    // copy() returns the base class, so the cast also checks that the copy is still a video layer.
    const auto videoCopy = std::dynamic_pointer_cast<OverlayVideo>(video->copy());
    ASSERT_TRUE(videoCopy);
    EXPECT_NE(videoCopy->id(), video->id());
    // The copy does not take over the text of its source: "placeholder" becomes an empty string.
    EXPECT_EQ(videoCopy->dummy(), "");
}

TEST(Overlay, CameraLayerAvailability) {
    test::FakeMachine fakes;
    const auto phone = NetworkDevice::make("PHONE-1", "Alice's phone", nullptr);
    bool phoneLinked = false;
    // Captures phoneLinked by reference, so setting the flag further down changes the answer of
    // this same callback.
    const OverlayCamera::IsPhoneConnected linked = [&](const NetworkDevice& device) {
        return phoneLinked && device.deviceID() == "PHONE-1";
    };

    struct Row {
        const char* what;
        std::optional<Camera> camera;
        bool expected;
    };
    const auto attached = fakes.devices->attach("usb-1", "Webcam");
    // The callback says no throughout this table, so the rows that expect true do not depend on
    // it: the placeholder and the first available phone count as connected by themselves, a local
    // camera by the device it holds. Only a particular phone needs the callback's yes.
    const std::vector<Row> rows = {
        {"no camera chosen", std::nullopt, false},
        {"no camera", Camera::noCamera(), false},
        {"placeholder", Camera::setupCamera(), true},
        {"first available phone", Camera::firstAvailableNetworkCamera(), true},
        {"attached local device", Camera::avCamera(attached), true},
        {"local device not attached", Camera::avCamera(std::string("usb-gone")), false},
        {"phone not linked", Camera::networkCamera(phone), false},
    };
    for (const auto& row : rows) {
        const OverlayCamera layer(row.camera);
        EXPECT_EQ(layer.isConnected(linked), row.expected) << row.what;
    }
    phoneLinked = true;
    EXPECT_TRUE(OverlayCamera(Camera::networkCamera(phone)).isConnected(linked));

    // A layer read while its camera is attached holds the device.
    const auto stored = OverlayKind(std::make_shared<OverlayCamera>(Camera::avCamera(std::string("usb-2")))).toJson();
    // The layer was stored with the bare id before the device existed. Attaching has to come
    // before the read below, which is when the id is matched with a device.
    fakes.devices->attach("usb-2", "Capture card");
    const auto read = OverlayKind::fromJson(stored, fakes.root());
    const auto* layer = std::get_if<std::shared_ptr<OverlayCamera>>(&read.kind());
    // get_if gives null when the layer read is of another kind, and the shared pointer inside
    // could be null too, so both are tested before use.
    ASSERT_TRUE(layer && *layer);
    EXPECT_TRUE((*layer)->isConnected(linked));
}

TEST(Overlay, ScreenLayerAvailability) {
    test::FakeMachine fakes;
    const auto& screens = *fakes.screens;
    fakes.screens->displayIDs = {1, 2};
    // The first window has no id. It must match nothing, and must not keep the search from
    // reaching 40 behind it.
    fakes.screens->windows = {std::nullopt, 40};
    const auto window = [](std::uint32_t id) {
        return ScreenCaptureSessionInputType::window(id, "", "", Rect::make(0, 0, 100, 100));
    };
    EXPECT_TRUE(OverlayScreen(ScreenCaptureSessionInputType::display(2)).isSourceAvailable(screens));
    EXPECT_FALSE(OverlayScreen(ScreenCaptureSessionInputType::display(3)).isSourceAvailable(screens));
    EXPECT_TRUE(OverlayScreen(window(40)).isSourceAvailable(screens));
    EXPECT_FALSE(OverlayScreen(window(41)).isSourceAvailable(screens));
    EXPECT_FALSE(OverlayScreen().isSourceAvailable(screens));
    // Window 40 was found above, so here the answer depends only on the list, which offers
    // nothing.
    EXPECT_FALSE(OverlayScreen(window(40)).isSourceAvailable(DisplaysAndWindowsBrowsing::none()));
}

// Reports the type text without being an OverlayText. Code that trusted the type alone would take
// it for a text layer, so this shows that writing goes by the real class.
class ForeignOverlay final : public Overlay {
public:
    ForeignOverlay() : Overlay(OverlayType::text, makeUuidBytes()) {}
    std::shared_ptr<Overlay> copy() const override { return std::make_shared<ForeignOverlay>(); }
};

TEST(Overlay, ALayerOfAnUnknownClassIsLoggedAndLeftOut) {
    test::configureConstantsForTests();
    const auto scene = Scene::make();
    scene->setOverlays({std::make_shared<OverlayVideo>(), std::make_shared<ForeignOverlay>()});
    std::vector<std::string> errors;
    // The watch starts after setOverlays, so only errors from writing are collected. `errors` is
    // declared before it and so outlives it, which the capture by reference needs.
    auto watch = Log::logs().sink([&](const Log::Entry& entry) {
        if (entry.level == Log::Level::error) errors.push_back(entry.message);
    });
    const auto json = scene->toJson();
    // Exactly one message: the video layer is written without complaint, and the foreign one
    // neither throws nor ends the writing.
    EXPECT_EQ(errors, (std::vector<std::string>{"Unsupported overlay type"}));
    ASSERT_EQ(json.at("overlays").size(), 1u);
    EXPECT_EQ(json.at("overlays")[0].at("type"), "video");
}

TEST(Overlay, KeysOfNewLayersAsWritten) {
    // A camera layer with neither camera nor lens writes only its base keys.
    nlohmann::json camera = nlohmann::json::object();
    OverlayCamera().encode(camera);
    // The two base keys are type and id. The missing camera and lens are left out, not written as
    // null as a text layer does with its fields.
    EXPECT_EQ(camera.size(), 2u);
    EXPECT_EQ(camera.at("type"), "camera");
    const auto id = camera.at("id").get<std::string>();
    // A UUID in text form has 32 hexadecimal digits and 4 hyphens, 36 characters in all. The next
    // check finds no lower-case digit, so ids are written in upper case.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << id;

    // A new text layer writes every key, null.
    nlohmann::json text = nlohmann::json::object();
    OverlayText().encode(text);
    // The fourteen content fields plus id and type make 16.
    EXPECT_EQ(text.size(), 16u);
    for (auto& [key, value] : text.items())
        if (key != "id" && key != "type") {
            EXPECT_TRUE(value.is_null()) << key;
        }
    EXPECT_FALSE(text.contains("scale"));

    nlohmann::json image = nlohmann::json::object();
    OverlayImage().encode(image);
    // An unset scale leaves no key at all, while the position is written as an object even for a
    // layer that was never placed.
    EXPECT_FALSE(image.contains("scale"));
    EXPECT_FALSE(image.contains("quad"));
    EXPECT_TRUE(image.at("position").is_object());
}

}  // namespace
}  // namespace sorven
