// The application as assistive technology sees it, with the popups it shows
// (the account's menu, the microphone's menu, a clip's or a library item's
// menu) among its windows. The toolkit leaves popup windows out of the
// application's children, so their entries could be neither read out nor
// found by name while they show.
//
// GUI thread only; installed once, before any window.
#pragma once

namespace sorven {

struct AccessiblePopups {
    static void install();
};

}  // namespace sorven
