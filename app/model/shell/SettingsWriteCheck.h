// Tells the user, once a launch, that the settings cannot be saved. The
// store keeps every change for the session, so the application behaves as
// chosen, but without a word a ticked "Don't show this again" or a chosen
// option would silently be back at the next start. The message names the
// folder and why it refuses the file.
//
// Write failures are heard on whichever thread wrote; the message goes to
// `dialogs` on `main`. A failure from before `start` (a write at launch,
// before the window showed) is told as soon as the main loop runs.
#pragma once

#include <memory>

#include "app/model/shell/Dialogs.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/DefaultsStore.h"
#include "kit/platform/Executor.h"

namespace sorven::shell {

class SettingsWriteCheck {
public:
    static DialogMessage message(const DefaultsStore::WriteFailure& failure);

    // `store` outlives the returned subscription; nothing more is told
    // once it is cancelled.
    [[nodiscard]] static Cancellable start(DefaultsStore& store, Executor* main, Dialogs* dialogs);
};

}  // namespace sorven::shell
