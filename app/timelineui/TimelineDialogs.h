// How the timeline band puts a dialog up: the options in, a handle out that
// can move a progress bar and close the dialog. The application shows the
// UI kit's dialog; tests keep what was asked and press its buttons.
//
// GUI thread only.
#pragma once

#include <memory>

#include "app/model/uikit/DialogOptions.h"

namespace sorven::timelineui {

class TimelineDialog {
public:
    virtual ~TimelineDialog() = default;
    // 0...100.
    virtual void setProgress(double percent) = 0;
    virtual void dismiss() = 0;
};

class TimelineDialogs {
public:
    virtual ~TimelineDialogs() = default;
    // Shown at once; never null.
    virtual std::shared_ptr<TimelineDialog> show(DialogOptions options) = 0;
};

}  // namespace sorven::timelineui
