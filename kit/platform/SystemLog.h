// The machine's system log (syslog), for the few reports that belong there
// rather than in the product's own log: the platform layer stands in for the
// operating system's logging service here.
#pragma once

#include <string_view>

namespace sorven {

class SystemLog {
public:
    static void warning(std::string_view message);
};

}  // namespace sorven
