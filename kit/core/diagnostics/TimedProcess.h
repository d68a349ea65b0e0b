// Runs a helper program to collect its standard output, under a deadline: a
// program that hangs is killed (with anything it started) when the time is
// up, so no caller ever waits longer than it asked to.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kit/platform/Clock.h"

namespace sorven {

class TimedProcess {
public:
    struct Result {
        std::string output;   // standard output, cut at the output limit
        int exitStatus = -1;  // the exit code; -1 when killed or ended by a signal
        bool timedOut = false;
    };

    // `program` is looked up on PATH; its standard input and error are
    // /dev/null. Nothing when it cannot be started.
    static std::optional<Result> run(const std::string& program, const std::vector<std::string>& arguments,
                                     Duration timeout, std::size_t outputLimit = 1 << 20);
};

}  // namespace sorven
