// What the stream sheet's controls look like in each of its four states
// (idle, starting, live, ending): the stream button's title, whether it can
// be pressed and how opaque it is, and whether the address and key rows
// can be edited. Pure rules, any thread.
#pragma once

#include <string>

namespace sorven::streamui {

enum class StreamSheetPhase { idle, starting, live, ending };

StreamSheetPhase streamSheetPhase(bool isLive, bool isLoading);

struct StreamButtonLook {
    std::string title;  // laid out even while the progress indicator covers it
    bool enabled = false;
    double opacity = 1.0;
    bool showsProgress = false;
    double titleOpacity = 1.0;
    // The address and key rows, fields and paste buttons alike.
    bool fieldsEnabled = true;
};

StreamButtonLook streamButtonLook(bool isLive, bool isLoading, bool urlIsEmpty, bool keyIsEmpty);

}  // namespace sorven::streamui
