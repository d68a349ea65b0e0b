/*
 * Keeps the menu items in step with the recording state and the stored settings, and turns clicks
 * into calls on the environment. The recording gate and the bit-rate marks are recomputed from
 * their source each time, while the toggle items carry their own state after launch. Commands that
 * wait for an answer (saving, choosing a folder, copying the report) continue in callbacks that
 * hold the menu weakly and do nothing once it is gone. That needs the menu to be owned by a
 * shared_ptr before these methods are called.
 */
#include "app/model/shell/ApplicationMenu.h"

#include "app/model/shell/SupportSite.h"
#include "kit/platform/Check.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven::shell {

// Each item here is also in the list complete() tests, which lets the gate use the pointers
// without a null test. Exporting the timeline has two items, one in each of two menus, and both
// must be gated.
std::vector<MenuItem*> MenuItems::recordingGated() const {
    return {menuNewProject,         menuOpen,
            menuFileExportTimeline, menuBitrateLow,
            menuBitrateMedium,      menuBitrateHigh,
            menuLibraryLocation,    menuDeleteAllScenes,
            menuDeleteAllClips,     menuTimelineExportTimeline};
}

bool MenuItems::complete() const {
    for (MenuItem* item :
         {menuCheckForUpdates, menuLibraryLocation, menuBitrateLow, menuBitrateMedium, menuBitrateHigh, menuNewProject,
          menuOpen, menuFileExportTimeline, menuCameraGrid, menuWatermark, menuDeleteAllScenes,
          menuTimelineExportTimeline, menuDeleteAllClips, menuAlwaysOnTop, menuDebug, menuCopyDebugInfo})
        if (!item) return false;
    return true;
}

// The environment is declared before mainThread_, so it is already moved in when its loop is read
// here. MainThread also records the constructing thread, so the menu has to be built on the main
// thread.
ApplicationMenu::ApplicationMenu(Environment environment)
    : environment_(std::move(environment)), mainThread_(environment_.main) {
    const auto& e = environment_;
    // A missing item is a build fault of the menu bar, not a user's case.
    SORVEN_CHECK(e.items.complete() && e.dialogs && e.projects && e.main && e.isRecording && e.makeNewProject &&
                 e.chooseProjectFolder && e.raiseMainWindow && e.setMainWindowFloating && e.openSupportPage &&
                 e.copyDebugInfo);
}

// The subscription is stored in the menu itself; a strong capture would form a cycle and keep the
// menu alive for good.
void ApplicationMenu::bindRecordingGate(const AnyPublisher<std::optional<RecordingStatus>>& recordingStatus) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Delivered after the status is stored, so isRecording reads the new one.
    recordingGate_ = recordingStatus.receiveOn(*environment_.main)
                         .sink([weak = weak_from_this()](const std::optional<RecordingStatus>&) {
                             if (auto self = weak.lock()) self->applyRecordingGate();
                         });
    // Sets the items at once, so they are right even before the first status is delivered.
    applyRecordingGate();
}

void ApplicationMenu::applyRecordingGate() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // The state is asked for afresh instead of taken from the delivered value: when isRecording
    // gives true, enabled is false and the gated items are all switched off.
    const bool enabled = !environment_.isRecording();
    for (MenuItem* item : environment_.items.recordingGated()) item->setEnabled(enabled);
}

void ApplicationMenu::setBitrateMarks() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // All three marks are set from the one stored value, so choosing a new rate also clears the
    // old mark.
    const auto selected = PersistentSettings::selectedBitrate().wrappedValue();
    const auto& items = environment_.items;
    items.menuBitrateLow->setChecked(selected == Bitrate::low);
    items.menuBitrateMedium->setChecked(selected == Bitrate::medium);
    items.menuBitrateHigh->setChecked(selected == Bitrate::high);
}

void ApplicationMenu::hideDebugItem() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    environment_.items.menuDebug->setVisible(false);
}

void ApplicationMenu::setToggleMarks() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto& items = environment_.items;
    // With nothing stored yet, the grid and always-on-top start unmarked and the watermark starts
    // marked.
    items.menuCameraGrid->setChecked(PersistentSettings::cameraGridOn().wrappedValue().value_or(false));
    items.menuWatermark->setChecked(PersistentSettings::watermarkOn().wrappedValue().value_or(true));
    items.menuAlwaysOnTop->setChecked(PersistentSettings::alwaysOnTop().wrappedValue().value_or(false));
}

void ApplicationMenu::bitrateItemClicked(MenuItem* sender) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto& items = environment_.items;
    std::optional<Bitrate> chosen;
    if (sender == items.menuBitrateLow)
        chosen = Bitrate::low;
    else if (sender == items.menuBitrateMedium)
        chosen = Bitrate::medium;
    else if (sender == items.menuBitrateHigh)
        chosen = Bitrate::high;
    // A sender that is none of the three stores nothing. The marks are refreshed either way, so
    // they follow the setting and not the click.
    if (chosen) PersistentSettings::selectedBitrate().setWrappedValue(*chosen);
    setBitrateMarks();
}

void ApplicationMenu::newProjectClicked() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    environment_.projects->saveCurrent([weak = weak_from_this()](std::error_code error) {
        auto self = weak.lock();
        if (!self) return;
        // After a failed save the open project stays current: the new one is made only when the
        // error code is empty.
        if (error) {
            self->environment_.dialogs->show(
                DialogMessage{"Unable to save project", error.message(), {DialogChoice::ok()}});
            return;
        }
        self->environment_.makeNewProject();
    });
}

void ApplicationMenu::openClicked() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    environment_.chooseProjectFolder([weak = weak_from_this()](std::optional<std::filesystem::path> folder) {
        auto self = weak.lock();
        // No folder means the user cancelled, and nothing is saved or opened.
        if (!self || !folder) return;
        self->environment_.projects->saveAndOpen(*folder, [weak] {
            // Locked again because the menu may have gone by the time opening completes.
            if (auto self = weak.lock()) self->environment_.raiseMainWindow();
        });
    });
}

void ApplicationMenu::cameraGridClicked(MenuItem* sender) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Only the mark flips here; no setting is written.
    sender->setChecked(!sender->isChecked());
}

void ApplicationMenu::watermarkClicked(MenuItem* sender) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    sender->setChecked(!sender->isChecked());
}

void ApplicationMenu::alwaysOnTopClicked(MenuItem* sender) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Read once before the flip, so mark and window get the same new state: from unmarked, wasOn
    // is false and both turn on. The optional callback comes last, when the window has already
    // been switched.
    const bool wasOn = sender->isChecked();
    sender->setChecked(!wasOn);
    environment_.setMainWindowFloating(!wasOn);
    if (environment_.floatingModeToggled) environment_.floatingModeToggled();
}

void ApplicationMenu::helpClicked() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    environment_.openSupportPage(SupportSite::helpPath);
}

void ApplicationMenu::systemRequirementsClicked() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    environment_.openSupportPage(SupportSite::systemRequirementsPath);
}

void ApplicationMenu::copyDebugInfoClicked() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    environment_.copyDebugInfo([weak = weak_from_this()](const std::string& error) {
        auto self = weak.lock();
        if (!self) return;
        // An empty text means success. A non-empty one only selects the second dialog; its wording
        // is not shown to the user.
        if (error.empty())
            self->environment_.dialogs->show(
                DialogMessage{"Hardware info copied to clipboard", "", {DialogChoice::ok()}});
        else
            self->environment_.dialogs->show(DialogMessage{"Error copying hardware info",
                                                           "You can contact us using \n Help › Sorven Help \n ❤️",
                                                           {DialogChoice::ok()}});
    });
}

}  // namespace sorven::shell
