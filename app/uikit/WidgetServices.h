// The widgets' process-wide helpers: the animator of the kit's fades and
// slides and the one keeper of the tooltip on screen; making them sets the
// application's one look (ApplicationLook.h) and shows assistive
// technology its popups (AccessiblePopups.h). The application makes
// them once the QApplication exists and before any window, and keeps them
// until its windows are gone; a control deep in a view tree, which no
// builder reaches, reads them here. Everything else is handed what it needs
// by its builder.
//
// GUI thread only; one at a time.
#pragma once

#include "app/uikit/Animator.h"
#include "app/uikit/TooltipHelper.h"

namespace sorven {

class WidgetServices {
public:
    // Readable through `current()` while it lives.
    WidgetServices();
    ~WidgetServices();
    WidgetServices(const WidgetServices&) = delete;
    WidgetServices& operator=(const WidgetServices&) = delete;

    Animator& animator() { return animator_; }
    TooltipHelper& tooltips() { return tooltips_; }

    // The one alive; there must be one.
    static WidgetServices& current();

private:
    Animator animator_;
    TooltipHelper tooltips_;
};

}  // namespace sorven
