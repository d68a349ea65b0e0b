// Opens an address with the desktop's default handler (a settings pane, a
// web page). Fire and forget: the outcome is never reported back, and a
// failure stays inside the desktop adapter.
//
// Called on the main loop.
#pragma once

#include <string>

namespace sorven::mainscreen {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const std::string& url) = 0;
};

}  // namespace sorven::mainscreen
