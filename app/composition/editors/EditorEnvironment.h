// What the layer editors and the screen-share drawer read and call outside
// themselves: the clock their controls run on, analytics, the scene on
// show, the open project (to copy pictures into its "Media" folder and find
// them), the clipboard, the file picker, the dialogs, whether layers can
// go behind the person here, and the screen-share drawer's engine side.
// `standard()` is the application's; tests fill their own. GUI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/composition/editors/FilePicker.h"
#include "app/composition/editors/model/LayerClipboard.h"
#include "app/composition/editors/model/OverlayScreenShareInteractor.h"
#include "app/model/shared/DialogHost.h"
#include "app/model/shared/EventSink.h"
#include "kit/account/AnalyticsClient.h"
#include "kit/platform/Executor.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/timeline/Timeline.h"
#include "kit/wiring/Engine.h"
#include "kit/wiring/ProcessServices.h"

namespace sorven::editors {

struct EditorEnvironment {
    Executor* executor = nullptr;
    // Runs a task that may block for seconds (reading a picture the user
    // picks) away from the GUI thread and from the shared worker pool,
    // whose few threads the live path needs; without it the task runs at
    // once on the calling thread.
    std::function<void(std::function<void()>)> runBlocking;
    std::function<void(const std::string& event, const std::optional<AnalyticsProperties>&)> track;
    std::function<std::shared_ptr<Timeline>()> currentTimeline;
    std::shared_ptr<LayerClipboard> clipboard;
    std::shared_ptr<FilePicker> filePicker;
    DialogHost* dialogs = nullptr;
    // The vision capability: only then can a layer go behind the person.
    std::function<bool()> canMask;
    // The capability each time it is decided (it is "no" until the launch's
    // calibration has finished), from any thread.
    AnyPublisher<bool> maskCapability;
    std::function<std::shared_ptr<OverlayScreenShareInteractorInput>()> makeScreenShareInteractor;

    // The application's: the main loop, the engine's timeline manager and
    // capture sessions, the vision gate, the display and window browser and
    // the analytics, which all outlive it.
    static std::shared_ptr<EditorEnvironment> standard(DialogHost* dialogs, Engine& engine,
                                                       const ProcessServices& services, EventSink& events);

    std::string sceneTitle() const;
};

}  // namespace sorven::editors
