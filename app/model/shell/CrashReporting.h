// The crash-reporting client. No crash service is wired on this platform:
// starting keeps the application secret it was given, so the setting stays
// where a client would read it, and reports nothing anywhere.
//
// The application owns one. Main loop only.
#pragma once

#include <string>

namespace sorven::shell {

class CrashReporting {
public:
    void start(const std::string& appSecret);
    bool isStarted() const { return started_; }
    const std::string& appSecret() const { return appSecret_; }

private:
    bool started_ = false;
    std::string appSecret_;
};

}  // namespace sorven::shell
