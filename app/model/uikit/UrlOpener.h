// The port through which screens open a web address in the user's browser,
// so presenters and windows can be tested without starting one. The
// application's implementation hands the address to the desktop.
#pragma once

#include <string>

namespace sorven {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const std::string& url) = 0;
};

}  // namespace sorven
