// Standard output as one JSON object per line, each stamped with its event
// name and the milliseconds since the tool started; safe from any thread.
// Text from peers is written with invalid UTF-8 replaced, never rejected.
#pragma once

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "kit/platform/Mutex.h"
#include "tools/console/JsonOutput.h"

namespace sorven::tools {

class JsonLines {
public:
    static JsonLines& shared() {
        static JsonLines lines;
        return lines;
    }

    void print(const std::string& event, nlohmann::json fields = nlohmann::json::object()) {
        fields["event"] = event;
        fields["t"] =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
        auto line = jsonText(fields);
        MutexLock lock(mutex_);
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    Mutex mutex_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace sorven::tools
