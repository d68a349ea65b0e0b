// The main screen's analytics events: one operation per event, each with
// the properties its name promises.
#include "app/main/presenter/MainInteractor.h"
#include "app/main/presenter/SceneCamera.h"

namespace sorven::mainscreen {

namespace {

// Copies the characters into a string of its own, so the property doesn't depend on how long the
// viewed text lives.
AnalyticsValue text(std::string_view value) { return std::string(value); }

// The "camera" key has two types: false when the scene has no camera, else the camera's
// description as text. "lens" and "blur" are added only when the camera reports a lens, so a
// camera without one gives "camera" alone.
AnalyticsProperties cameraKeys(const Scene& scene) {
    AnalyticsProperties properties;
    const auto camera = sceneCamera(scene);
    if (!camera) {
        properties["camera"] = false;
        return properties;
    }
    properties["camera"] = camera->description();
    if (const auto lens = camera->lens()) {
        properties["lens"] = text(DeviceInformation::description(*lens));
        properties["blur"] = scene.isBlurred();
    }
    return properties;
}

}  // namespace

AnalyticsProperties MainInteractor::sceneProperties(const Scene& scene) const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    AnalyticsProperties properties{
        {"title", scene.title()},
        {"filter", text(scene.theme().rawValue())},
        {"image", scene.hasOverlayType(OverlayType::image)},
        {"text", scene.hasOverlayType(OverlayType::text)},
        {"screen", scene.hasOverlayType(OverlayType::screen)},
        // Written as text, as the reports have always had it.
        {"watermark", text(environment_.watermarkOn() ? "true" : "false")},
    };
    // Adds "camera" and, where there is a lens, "lens" and "blur". None of these is among the six
    // keys above, so nothing is lost in the merge.
    properties.merge(cameraKeys(scene));
    // Without a camera the three auto-frame keys are left out, not sent as false or zero.
    if (sceneCamera(scene)) {
        const auto settings = scene.autoFrameSettings();
        properties["autoframe"] = scene.isAutoFraming();
        properties["autoframe_zoom"] = settings.zoom;
        properties["autoframe_speed"] = text(AutoFrameSettings::rawValue(settings.speed));
    }
    return properties;
}

// The single way out to the event sink for the events here. An empty optional means an event
// without properties, which is not the same as an empty set of them.
void MainInteractor::send(const std::string& event, std::optional<AnalyticsProperties> properties) {
    environment_.events->track(event, properties);
}

// For the switches that belong to no scene: the event is named after the switch and its new state
// is the only property.
void MainInteractor::trackSwitch(const std::string& event, bool isOn) {
    send(event, AnalyticsProperties{{"is_on", isOn}});
}

// Reads the scene as it is now, so call it after the change. Once the last image is removed from a
// scene titled "Intro", it sends title "Intro" and image false; if another image remains, image is
// still true.
void MainInteractor::trackSceneLayer(const Scene& scene, const std::string& key, OverlayType type) {
    send("scene_update", AnalyticsProperties{{"title", scene.title()}, {key, scene.hasOverlayType(type)}});
}

// The key is a parameter because the events differ: a snapshot puts the title under "scene", a new
// or duplicated scene under "title".
void MainInteractor::trackSceneTitle(const Scene& scene, const std::string& key, const std::string& event) {
    send(event, AnalyticsProperties{{key, scene.title()}});
}

// For events that carry the full description of the scene and not just one changed property.
void MainInteractor::trackScene(const Scene& scene, const std::string& event) { send(event, sceneProperties(scene)); }

void MainInteractor::trackGrid(bool isOn) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    trackSwitch("grid", isOn);
}
void MainInteractor::trackWatermark(bool isOn) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    trackSwitch("watermark", isOn);
}

// Shares the event name "scene_update" with the other single changes to a scene; reports tell them
// apart by the keys beside the title. cameraKeys() doesn't set the title, so it is added here.
void MainInteractor::trackSceneCamera(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    auto properties = cameraKeys(scene);
    properties["title"] = scene.title();
    send("scene_update", std::move(properties));
}

void MainInteractor::trackSceneScreen(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    trackSceneLayer(scene, "screen", OverlayType::screen);
}
void MainInteractor::trackSceneImage(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    trackSceneLayer(scene, "image", OverlayType::image);
}
void MainInteractor::trackSceneText(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    trackSceneLayer(scene, "text", OverlayType::text);
}

// Sends the theme's raw value under "filter", the same key and form as in sceneProperties(), so
// the two can be compared.
void MainInteractor::trackSceneFilter(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    send("scene_update", AnalyticsProperties{{"title", scene.title()}, {"filter", text(scene.theme().rawValue())}});
}

// Sends "blur" whether or not the camera has a lens, unlike cameraKeys().
void MainInteractor::trackSceneBlur(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    send("scene_update", AnalyticsProperties{{"title", scene.title()}, {"blur", scene.isBlurred()}});
}

// This and the two auto-frame events below don't look at whether the scene has a camera, whereas
// sceneProperties() leaves their keys out without one.
void MainInteractor::trackSceneAutoFrame(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    send("scene_update", AnalyticsProperties{{"title", scene.title()}, {"autoframe", scene.isAutoFraming()}});
}

// The speed is sent as its raw text and the zoom below as the stored value, just as in
// sceneProperties().
void MainInteractor::trackSceneAutoFrameSpeed(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    send("scene_update",
         AnalyticsProperties{{"title", scene.title()},
                             {"autoframe_speed", text(AutoFrameSettings::rawValue(scene.autoFrameSettings().speed))}});
}

void MainInteractor::trackSceneAutoFrameZoom(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    send("scene_update",
         AnalyticsProperties{{"title", scene.title()}, {"autoframe_zoom", scene.autoFrameSettings().zoom}});
}

// The new title is read from the scene, so call this after the rename and pass the title it had
// before. It is the one "scene_update" without a "title" key.
void MainInteractor::trackSceneRename(const Scene& scene, const std::string& oldTitle) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    send("scene_update", AnalyticsProperties{{"old_title", oldTitle}, {"new_title", scene.title()}});
}

void MainInteractor::trackDALSceneChange(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    trackScene(scene, "dal_scene_change");
}
void MainInteractor::trackSceneSelect(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    trackScene(scene, "scene_select");
}
void MainInteractor::trackNewScene(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    trackSceneTitle(scene, "title", "new_scene");
}
void MainInteractor::trackDuplicateScene(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    trackSceneTitle(scene, "title", "duplicate_scene");
}
// The whole scene is read during the call, so its layers and settings must still be in place when
// this runs.
void MainInteractor::trackDeleteScene(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    trackScene(scene, "delete_scene");
}

// The count comes from the caller, as no scene is passed here to count from.
void MainInteractor::trackDeleteAllScenes(std::int64_t count) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    send("delete_all_scenes", AnalyticsProperties{{"count", count}});
}

void MainInteractor::trackSnapshot(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    trackSceneTitle(scene, "scene", "snapshot");
}
// The only event here sent with no properties.
void MainInteractor::trackRecordStart() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    send("record_start", std::nullopt);
}

// The length is measured by the caller; nothing is remembered from trackRecordStart(), so the two
// calls are not paired here.
void MainInteractor::trackRecordStop(std::int64_t seconds) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    send("record_stop", AnalyticsProperties{{"seconds", seconds}});
}

void MainInteractor::trackDALStream(const std::string& platform, std::int64_t seconds) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    send("dal_stream", AnalyticsProperties{{"platform", platform}, {"seconds", seconds}});
}

// Uses the same three keys as "project_clips_change" below, so the counts at opening can be set
// against later ones.
void MainInteractor::trackProjectOpen(const std::string& name, std::int64_t scenes, std::int64_t clips) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    send("project_open", AnalyticsProperties{{"name", name}, {"scenes", scenes}, {"clips", clips}});
}

void MainInteractor::trackProjectClipsChange(const std::string& name, std::int64_t scenes, std::int64_t clips) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    send("project_clips_change", AnalyticsProperties{{"name", name}, {"scenes", scenes}, {"clips", clips}});
}

}  // namespace sorven::mainscreen
