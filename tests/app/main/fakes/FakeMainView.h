// A main view for tests: records each call by name (with its arguments
// where they matter), keeps the toasts, and counts the pictures its sink
// was handed, from whichever thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/main/presenter/MainViewProtocol.h"

namespace sorven::mainscreen {

// Selection and sources keep only the last value set, so repeated calls overwrite each other,
// while reloads leave a trace for each call. None of it reaches the calls list of FakeMainView.
class FakeScenesDrawer final : public ScenesDrawerProtocol {
public:
    void setSelectedLiveScene(const std::shared_ptr<Scene>& scene) override { selectedLiveScene = scene; }
    void reloadScenes() override { ++reloads; }
    // A scene reloaded twice appears twice, in call order, and the list keeps it alive.
    void reloadScene(const std::shared_ptr<Scene>& scene) override { reloadedTiles.push_back(scene); }
    void showSources(const ClipPtr& clip) override { sources = clip; }

    std::shared_ptr<Scene> selectedLiveScene;
    int reloads = 0;
    std::vector<std::shared_ptr<Scene>> reloadedTiles;
    ClipPtr sources;
};

class FakeTimelineView final : public TimelineViewProtocol {
public:
    // Stores the flag of each call, so true followed by false leaves {true, false} and the size is
    // the number of calls.
    void deleteAllClips(bool deleteRecordings) override { deletedAllClips.push_back(deleteRecordings); }
    void exportTimeline() override { ++exports; }

    std::vector<bool> deletedAllClips;
    int exports = 0;
};

// Most calls end as one string in `calls`, in the order they came, so a test can check both order
// and number. The setter for the presenter and the getters leave no entry. The lists are plain
// vectors without a lock: only the sink may run on another thread.
class FakeMainView final : public MainViewProtocol {
public:
    struct Toast {
        std::string title;
        std::optional<std::string> subtitle;
        std::optional<std::string> leftImage;
        std::optional<std::string> rightImage;
        Duration duration;
    };

    void setPresenter(std::shared_ptr<MainPresenterProtocol> p) override { presenter = std::move(p); }
    // The entry is recorded before the presenter runs, so whatever viewDidLoad calls on this view
    // comes after "loadView" in the list.
    void loadView() override {
        call("loadView");
        if (presenter) presenter->viewDidLoad();
    }

    ProgramPictureSink programPictureSink() override {
        // The sink captures its own share of the counter, not the view, so it still works after
        // the view is gone. Relaxed order is enough for a bare count; a test must itself wait for
        // the delivering thread before it expects a final number.
        return [counter = pictures](const SampleBuffer&) { counter->fetch_add(1, std::memory_order_relaxed); };
    }
    ScenesDrawerProtocol& scenesDrawer() override { return drawer; }
    // The pointer refers to a member, so it is valid only while this view lives.
    TimelineViewProtocol* timelineView() override { return hasTimeline ? &timeline : nullptr; }

    void showCameraDrawer(const std::vector<Camera>&, const std::vector<Camera>&,
                          const std::optional<Camera>&) override {
        call("showCameraDrawer");
    }
    void hideCameraDrawer() override { call("hideCameraDrawer"); }
    void reloadCameraDrawer(const std::vector<Camera>&, const std::vector<Camera>&,
                            const std::optional<Camera>&) override {
        call("reloadCameraDrawer");
    }
    void showImageEditor(const std::vector<std::shared_ptr<OverlayImage>>&, std::function<void()> shown) override {
        call("showImageEditor");
        // Runs before showImageEditor returns, with no animation to wait for; an empty callback is
        // skipped.
        if (shown) shown();
    }
    void hideImageEditor() override { call("hideImageEditor"); }
    void showTextEditor(const std::vector<std::shared_ptr<OverlayText>>&, std::function<void()> shown) override {
        call("showTextEditor");
        if (shown) shown();
    }
    void hideTextEditor() override { call("hideTextEditor"); }
    void showFilterDrawer(const std::vector<Theme>&, const Theme&) override { call("showFilterDrawer"); }
    void hideFilterDrawer() override { call("hideFilterDrawer"); }
    void showScreenShareDrawer() override { call("showScreenShareDrawer"); }
    void hideScreenShareDrawer() override { call("hideScreenShareDrawer"); }
    // The flag picks the name: true records "hideAddToScene", false "showAddToScene".
    void setAddToSceneHidden(bool hidden) override { call(hidden ? "hideAddToScene" : "showAddToScene"); }
    void setAddButtonsSelected(bool camera, bool image, bool text) override {
        // Camera and text without image gives "setAddButtonsSelected(101)".
        call("setAddButtonsSelected(" + flags({camera, image, text}) + ")");
    }

    void showCanvasMenu() override { call("showCanvasMenu"); }
    void hideCanvasMenu() override { call("hideCanvasMenu"); }
    // No timer starts and the delay is not recorded, so the menu's hiding never follows by itself.
    void scheduleCanvasMenuHide(Duration) override { call("scheduleCanvasMenuHide"); }
    void collapseExpandableControls(std::optional<CanvasControl> except) override {
        // "(except)" is literal text: the entry tells that a control was spared, not which one.
        call(except ? "collapseExpandableControls(except)" : "collapseExpandableControls");
    }
    void showCameraControls() override { call("showCameraControls"); }
    void hideCameraControls() override { call("hideCameraControls"); }
    void updateLayerIndicators(bool camera, bool screen, bool image, bool text, bool filter) override {
        call("updateLayerIndicators(" + flags({camera, screen, image, text, filter}) + ")");
    }
    void updateAutoFramingControls(bool, const AutoFrameSettings&) override { call("updateAutoFramingControls"); }
    void enableAutoFramingAdjustments() override { call("enableAutoFramingAdjustments"); }
    void disableAutoFramingAdjustments() override { call("disableAutoFramingAdjustments"); }
    void showAutoFrameUnavailable() override { call("showAutoFrameUnavailable"); }
    void enableBlurButton() override { call("enableBlurButton"); }
    void disableBlurButton(const std::string& reason) override { call("disableBlurButton(" + reason + ")"); }
    void setBlurButtonOn() override { call("setBlurButtonOn"); }
    void setBlurButtonOff() override { call("setBlurButtonOff"); }
    void enableFilterButton() override { call("enableFilterButton"); }
    void disableFilterButton() override { call("disableFilterButton"); }

    void showGrid() override { call("showGrid"); }
    void hideGrid() override { call("hideGrid"); }
    void flashCanvas() override { call("flashCanvas"); }
    void setSnapshotButtonHidden(bool hidden) override { call(hidden ? "hideSnapshotButton" : "showSnapshotButton"); }
    void showToast(const std::string& title, const std::optional<std::string>& subtitle,
                   const std::optional<std::string>& leftImage, const std::optional<std::string>& rightImage,
                   Duration duration) override {
        call("showToast");
        // The texts are kept here because the entry in `calls` is the bare name.
        toasts.push_back({title, subtitle, leftImage, rightImage, duration});
    }
    void showProgressToast(const std::string& title, const std::optional<std::string>& progress) override {
        // Missing progress is written as "-", so "Saving" without it gives
        // "showProgressToast(Saving,-)". These toasts are not added to `toasts`.
        call("showProgressToast(" + title + "," + progress.value_or("-") + ")");
    }

    void showTimeline() override { call("showTimeline"); }
    void hideTimeline() override { call("hideTimeline"); }
    int recordingDurationSeconds() const override { return recordingSeconds; }

    // Compares whole entries: after "setAddButtonsSelected(101)", counting "setAddButtonsSelected"
    // gives 0, so the arguments must be part of the name asked for.
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) n += c == name;
        return n;
    }
    std::vector<std::string> toastTitles() const {
        std::vector<std::string> titles;
        for (const auto& toast : toasts) titles.push_back(toast.title);
        return titles;
    }
    // Forgets the calls and toasts of a test's set-up. The presenter, the drawer's and timeline's
    // records, the picture count and the values set by the test stay.
    void clear() {
        calls.clear();
        toasts.clear();
    }

    std::shared_ptr<MainPresenterProtocol> presenter;
    std::vector<std::string> calls;
    std::vector<Toast> toasts;
    FakeScenesDrawer drawer;
    FakeTimelineView timeline;
    bool hasTimeline = true;
    int recordingSeconds = 0;
    // Shared with every sink handed out; putting another counter here leaves earlier sinks
    // counting on the old one.
    std::shared_ptr<std::atomic<int>> pictures = std::make_shared<std::atomic<int>>(0);

private:
    void call(std::string name) { calls.push_back(std::move(name)); }
    static std::string flags(std::initializer_list<bool> values) {
        std::string text;
        for (bool value : values) text += value ? '1' : '0';
        return text;
    }
};

}  // namespace sorven::mainscreen
