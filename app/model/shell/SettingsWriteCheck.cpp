/*
 * Words a failed settings write and shows it at most once per subscription. The store's observer
 * and one direct call run the same closure, which hops to the main loop and reads the store's
 * current failure there.
 */
#include "app/model/shell/SettingsWriteCheck.h"

#include <cerrno>

#include "app/model/shared/RunOnMain.h"
#include "kit/platform/Check.h"

namespace sorven::shell {

DialogMessage SettingsWriteCheck::message(const DefaultsStore::WriteFailure& failure) {
    const std::string folder = failure.folder.string();
    std::string why;
    if (failure.error == std::errc::read_only_file_system)
        why = "The folder " + folder + " is read-only.";
    else
        why = "Sorven cannot write in the folder " + folder + ": " + failure.error.message() + ".";
    return DialogMessage{"Settings Cannot Be Saved", why + " Changes to settings last until Sorven quits."};
}

Cancellable SettingsWriteCheck::start(DefaultsStore& store, Executor* main, Dialogs* dialogs) {
    SORVEN_CHECK(main && dialogs);
    // On the main loop only; gone with the subscription.
    struct Told {
        bool told = false;
    };
    // The closure holds this weakly and the returned subscription strongly, so observing alone
    // does not keep it alive.
    auto told = std::make_shared<Told>();
    auto check = [&store, main, dialogs, weak = std::weak_ptr<Told>(told)] {
        runOnMain(
            main, weak,
            [&store, dialogs](Told& state) {
                if (state.told) return;
                // A write that succeeded since has nothing left to tell.
                const auto failure = store.writeFailure();
                if (!failure) return;
                state.told = true;
                dialogs->show(message(*failure));
            },
            MainHop::alwaysPost);
    };
    // Observing comes before the direct check, so a failure between the two is not missed; if both
    // report one, `told` lets a single dialog through.
    auto watch = std::make_shared<Cancellable>(store.observeWriteFailure(check));
    check();
    return Cancellable([watch, told] { watch->cancel(); });
}

}  // namespace sorven::shell
