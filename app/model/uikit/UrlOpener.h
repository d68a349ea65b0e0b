// The port through which screens open an address with the desktop's
// default handler (a web page in the user's browser, a settings pane), so
// presenters and windows can be tested without starting one. Fire and
// forget: the outcome is never reported back, and a failure stays inside
// the desktop adapter. Called on the main loop.
#pragma once

#include <string>

namespace sorven {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const std::string& url) = 0;
};

}  // namespace sorven
