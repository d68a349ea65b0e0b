// The scene record: identity, copies, the overlay operations, what the base
// layer names, how its two published fields announce changes, and the last
// picture it keeps in memory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "SceneTestSupport.h"
#include "kit/scenes/Scene.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

std::shared_ptr<OverlayText> textLayer(const std::string& text) {
    auto layer = std::make_shared<OverlayText>();
    layer->update([&](OverlayText::Content& content) { content.text = text; });
    return layer;
}

// Sets the image's name without giving the layer a picture, which is enough for tests about order,
// ids and kinds.
std::shared_ptr<OverlayImage> imageLayer(const std::string& name) {
    auto layer = std::make_shared<OverlayImage>();
    layer->update([&](OverlayImage::Content& content) { content.imageName = name; });
    return layer;
}

// Keeps the list's order, so comparing two results checks the order of the layers as well as which
// ones are left.
std::vector<UuidBytes> ids(const Scene::OverlayList& list) {
    std::vector<UuidBytes> out;
    for (const auto& overlay : list) out.push_back(overlay->id());
    return out;
}

TEST(SceneModel, ANewSceneHasTheDocumentedDefaultsAndAFreshId) {
    const auto scene = Scene::make();
    EXPECT_EQ(scene->title(), "New Scene");
    EXPECT_EQ(scene->theme(), Theme::neutral);
    EXPECT_TRUE(scene->isBlurred());
    EXPECT_FALSE(scene->isAutoFraming());
    EXPECT_EQ(scene->autoFrameSettings().framing, AutoFrameSettings::Framing::center);
    EXPECT_EQ(scene->autoFrameSettings().speed, AutoFrameSettings::Speed::slow);
    EXPECT_EQ(scene->autoFrameSettings().zoom, 1.2);
    EXPECT_FALSE(scene->baseLayer());
    EXPECT_TRUE(scene->overlays().empty());
    EXPECT_TRUE(scene->isEmpty());
    // The title given is the default one, so the two scenes differ in nothing set here and the
    // inequality must come from the id.
    EXPECT_NE(Scene::make("New Scene")->id(), scene->id());
}

TEST(SceneModel, EqualityIsByIdAlone) {
    test::configureConstantsForTests();
    const auto scene = Scene::make("Studio");
    // Going through JSON is how the test gets a second object with the same id: the document
    // carries the id, and two other fields are changed before it is read back.
    const auto sameId = Scene::fromJson([&] {
        auto json = scene->toJson();
        json["title"] = "Renamed";
        json["isBlurred"] = false;
        return json;
    }());
    EXPECT_EQ(*sameId, *scene);
    // The opposite case: a copy has the same contents but an id of its own, so it is not equal to
    // its source.
    EXPECT_NE(*scene->copy(), *scene);
}

TEST(SceneModel, ACopySharesNoLayerWithItsSource) {
    const auto scene = Scene::make("Studio");
    scene->setTheme(Theme::tokyo);
    scene->setBlurred(false);
    scene->setAutoFraming(true);
    // The values set here differ from a new scene's defaults (center, slow, 1.2), so a copy that
    // fell back to a default would show in the checks on those fields.
    scene->setAutoFrameSettings({AutoFrameSettings::Framing::right, AutoFrameSettings::Speed::fast, 1.5});
    const auto camera = std::make_shared<OverlayCamera>(Camera::firstAvailableNetworkCamera());
    scene->setBaseLayer(Scene::Layer::camera(camera));
    scene->setOverlays({textLayer("A"), imageLayer("b.png"), std::make_shared<OverlayVideo>()});

    const auto copy = scene->copy();
    EXPECT_EQ(copy->title(), "Studio");
    EXPECT_EQ(copy->theme(), Theme::tokyo);
    EXPECT_FALSE(copy->isBlurred());
    EXPECT_TRUE(copy->isAutoFraming());
    EXPECT_EQ(copy->autoFrameSettings().framing, AutoFrameSettings::Framing::right);
    EXPECT_EQ(copy->autoFrameSettings().zoom, 1.5);

    const auto copiedCamera = *copy->baseLayer()->cameraLayer();
    // Both the object and the id must be new, while the camera the layer names stays the same.
    EXPECT_NE(copiedCamera, camera);
    EXPECT_NE(copiedCamera->id(), camera->id());
    EXPECT_EQ(copiedCamera->camera(), Camera::firstAvailableNetworkCamera());

    const auto sources = scene->overlays();
    const auto copies = copy->overlays();
    // Asserted, not just expected, because the loop and the lines after it index both lists.
    ASSERT_EQ(copies.size(), 3u);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        EXPECT_NE(copies[i]->id(), sources[i]->id());
        EXPECT_EQ(copies[i]->type(), sources[i]->type());
    }
    EXPECT_EQ(std::dynamic_pointer_cast<OverlayText>(copies[0])->content().text, "A");

    // Editing the copy's layers leaves the source alone.
    std::dynamic_pointer_cast<OverlayText>(copies[0])->update([](auto& content) { content.text = "changed"; });
    // sources and camera still point to the source scene's own layer objects, so an edit that
    // reached a shared layer would show up in the two checks below.
    copiedCamera->setCamera(Camera::noCamera());
    EXPECT_EQ(std::dynamic_pointer_cast<OverlayText>(sources[0])->content().text, "A");
    EXPECT_EQ(camera->camera(), Camera::firstAvailableNetworkCamera());

    // A screen layer is copied too.
    scene->setBaseLayer(
        Scene::Layer::screen(std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::display(2))));
    // The copied scene is a temporary that ends with this statement. The shared pointer taken out
    // of it keeps the layer alive for the checks that follow.
    const auto screenCopy = *scene->copy()->baseLayer()->screenLayer();
    EXPECT_NE(screenCopy->id(), (*scene->baseLayer()->screenLayer())->id());
    EXPECT_EQ(screenCopy->source(), ScreenCaptureSessionInputType::display(2));
}

TEST(SceneModel, RemovingOverlaysKeepsOrderAndAnnouncesOnceEvenWhenNothingMatched) {
    const auto scene = Scene::make();
    const auto a = textLayer("A");
    const auto b = imageLayer("B");
    const auto c = textLayer("C");
    const auto d = imageLayer("D");
    scene->setOverlays({a, b, c, d});

    std::vector<Scene::OverlayList> announced;
    // dropFirst skips the value sent on subscription, so the list holds only the announcements
    // caused by the calls below.
    auto watch =
        scene->overlaysPublisher().dropFirst().sink([&](const Scene::OverlayList& list) { announced.push_back(list); });

    // Takes out both images, b and d, in a single announcement; a and c keep their order.
    scene->removeAllOverlays(OverlayType::image);
    EXPECT_EQ(ids(scene->overlays()), (std::vector<UuidBytes>{a->id(), c->id()}));
    scene->removeAllOverlays(OverlayType::video);
    // One announcement for the images and one for the videos, although the scene had no video to
    // remove.
    EXPECT_EQ(announced.size(), 2u);

    scene->setOverlays({a, b, c, d});
    // Refilling the scene announced a list too, so the record is cleared after it and the count
    // starts again at zero.
    announced.clear();
    // A freshly made id matches no layer, so all four stay, yet the call is the first of the two
    // announcements counted below.
    scene->removeOverlay(makeUuidBytes(), OverlayType::text);
    EXPECT_EQ(scene->overlays().size(), 4u);
    // The kind argument plays no part: an image is removed by its id.
    scene->removeOverlay(b->id(), OverlayType::text);
    EXPECT_EQ(ids(scene->overlays()), (std::vector<UuidBytes>{a->id(), c->id(), d->id()}));
    EXPECT_EQ(announced.size(), 2u);

    EXPECT_TRUE(scene->hasOverlayType(OverlayType::image));
    EXPECT_FALSE(scene->hasOverlayType(OverlayType::screen));
    const auto images = scene->overlaysOf<OverlayImage>();
    ASSERT_EQ(images.size(), 1u);
    // The scene hands out its own layer object, not a copy, and d is the one image left after b
    // was removed.
    EXPECT_EQ(images[0], d);
}

TEST(SceneModel, PublishedFieldsAnnounceBeforeTheyStore) {
    const auto scene = Scene::make();
    std::vector<std::size_t> seenInSink;
    std::vector<std::size_t> storedDuringAnnouncement;
    // No dropFirst here: the sink runs once while subscribing, which gives the leading 0 in both
    // lists.
    auto watch = scene->overlaysPublisher().sink([&](const Scene::OverlayList& list) {
        seenInSink.push_back(list.size());
        storedDuringAnnouncement.push_back(scene->overlays().size());
    });
    scene->appendOverlay(textLayer("A"));
    scene->appendOverlay(textLayer("B"));
    // The current value on subscription, then one announcement per append,
    // each while the field still held the previous list.
    EXPECT_EQ(seenInSink, (std::vector<std::size_t>{0, 1, 2}));
    // While the list of one was announced the field still held none, and while the list of two was
    // announced it held one. A subscriber must therefore use the value it is handed and not read
    // the scene back.
    EXPECT_EQ(storedDuringAnnouncement, (std::vector<std::size_t>{0, 0, 1}));

    std::vector<bool> hadLayerDuringAnnouncement;
    // The base layer follows the same order as the overlays: the sink is handed the new layer
    // while the scene still reports none.
    auto layerWatch = scene->baseLayerPublisher().dropFirst().sink([&](const std::optional<Scene::Layer>& layer) {
        EXPECT_TRUE(layer);
        hadLayerDuringAnnouncement.push_back(scene->baseLayer().has_value());
    });
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>()));
    EXPECT_EQ(hadLayerDuringAnnouncement, (std::vector<bool>{false}));
    // Once the setter has returned, the new layer is stored and can be read.
    EXPECT_TRUE(scene->baseLayer());
}

TEST(SceneModel, EmptinessAndTheCaptureIdTheBaseLayerNames) {
    test::FakeMachine fakes;
    const auto scene = Scene::make();
    EXPECT_TRUE(scene->isEmpty());
    EXPECT_FALSE(scene->baseLayerCaptureID());

    // A camera layer waiting for a camera is a layer, but names no source.
    const auto camera = std::make_shared<OverlayCamera>();
    scene->setBaseLayer(Scene::Layer::camera(camera));
    EXPECT_FALSE(scene->isEmpty());
    EXPECT_FALSE(scene->baseLayerCaptureID());

    // The scene holds this same layer object, so changing the camera through the test's pointer
    // changes the id the scene reports without setting the base layer again.
    camera->setCamera(Camera::avCamera(fakes.devices->attach("usb-1", "Webcam")));
    EXPECT_EQ(scene->baseLayerCaptureID(), "usb-1");
    // Choosing no camera is a value with an id of its own, unlike the layer above that has not
    // been given a camera and reports no id at all.
    camera->setCamera(Camera::noCamera());
    EXPECT_EQ(scene->baseLayerCaptureID(), "no_camera");

    // A screen layer made without a source differs from such a camera layer: it does report an id,
    // "none".
    scene->setBaseLayer(Scene::Layer::screen(std::make_shared<OverlayScreen>()));
    EXPECT_EQ(scene->baseLayerCaptureID(), "none");
    scene->setBaseLayer(Scene::Layer::screen(std::make_shared<OverlayScreen>(
        ScreenCaptureSessionInputType::window(9, "Doc", "Editor", Rect::make(0, 0, 10, 10)))));
    // The id is built from the window's number, 9; its title and application do not appear in it.
    EXPECT_EQ(scene->baseLayerCaptureID(), "window_9");

    scene->setBaseLayer(std::nullopt);
    // The base layer is gone by now, so this shows that a single overlay is enough for a scene not
    // to be empty.
    scene->appendOverlay(textLayer("only an overlay"));
    EXPECT_FALSE(scene->isEmpty());
}

// The latest composed picture rides along in memory only: a new scene, a
// copy and a scene read back from its JSON have none, and the JSON never
// mentions it.
TEST(SceneModel, TheLastPictureIsKeptInMemoryOnly) {
    test::configureConstantsForTests();
    const auto scene = Scene::make("Studio");
    EXPECT_FALSE(scene->lastSampleBuffer());
    auto pixels = PixelBuffer::create(PixelFormat::nv12FullRange, 64, 36);
    // Asserted before use, since the creation can fail and the buffer is dereferenced in the next
    // statement.
    ASSERT_TRUE(pixels);
    const auto picture = SampleBuffer::wrap(*pixels, SampleTimingInfo{});
    ASSERT_TRUE(picture);
    scene->setLastSampleBuffer(picture);
    ASSERT_TRUE(scene->lastSampleBuffer());
    // The scene keeps a handle on the very pixels that were wrapped, not a second copy of them.
    EXPECT_TRUE(scene->lastSampleBuffer()->imageBuffer()->sharesPixelsWith(*pixels));

    const auto json = scene->toJson();
    std::set<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.insert(key);
    // The whole set is compared, so any key added to a scene without a base layer fails here, not
    // just one for the picture.
    EXPECT_EQ(keys, (std::set<std::string>{"id", "title", "theme", "isBlurred", "isAutoFraming", "autoFrameSettings",
                                           "overlays"}));
    // Read back and copied while the source still holds its picture, so an empty result means the
    // picture was left behind and not that there was none to take.
    EXPECT_FALSE(Scene::fromJson(json)->lastSampleBuffer());
    EXPECT_FALSE(scene->copy()->lastSampleBuffer());
    EXPECT_TRUE(scene->lastSampleBuffer()) << "the source keeps its own";

    // Setting nothing lets go of the stored picture; the scene then reports none, as a new one
    // does.
    scene->setLastSampleBuffer(std::nullopt);
    EXPECT_FALSE(scene->lastSampleBuffer());
}

}  // namespace
}  // namespace sorven
