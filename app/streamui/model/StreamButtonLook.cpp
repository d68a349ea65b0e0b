/*
 * Maps the live and loading flags, plus which fields are empty, to a phase and to the button's
 * look, without keeping any state.
 */
#include "app/streamui/model/StreamButtonLook.h"

namespace sorven::streamui {

StreamSheetPhase streamSheetPhase(bool isLive, bool isLoading) {
    if (isLive) return isLoading ? StreamSheetPhase::ending : StreamSheetPhase::live;
    return isLoading ? StreamSheetPhase::starting : StreamSheetPhase::idle;
}

StreamButtonLook streamButtonLook(bool isLive, bool isLoading, bool urlIsEmpty, bool keyIsEmpty) {
    // A running broadcast can always be ended, whatever the fields hold.
    const bool incomplete = !isLive && (urlIsEmpty || keyIsEmpty);
    StreamButtonLook look;
    look.title = isLive ? "End Stream" : "Stream";
    look.enabled = !isLoading && !incomplete;
    // Only a missing address or key dims the button; while loading it is disabled at full opacity,
    // with the title hidden instead.
    look.opacity = incomplete ? 0.5 : 1.0;
    look.showsProgress = isLoading;
    look.titleOpacity = isLoading ? 0.0 : 1.0;
    look.fieldsEnabled = !isLoading && !isLive;
    return look;
}

}  // namespace sorven::streamui
