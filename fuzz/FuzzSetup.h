// What the targets that reach logging code or the file system share: the
// process's constants and a logger that drops every record (a target logs
// for most inputs; writing those lines would only slow the run), and a
// scratch folder of the process's own, removed when it ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "FuzzCheck.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"

namespace sorven::fuzz {

class DroppingLogHandler final : public LogHandler {
public:
    LogHandlerLevel minimumLevel() const override { return LogHandlerLevel::error; }
    void log(const LogRecord&) override {}
};

// Once per process, before the first input.
inline void configureQuietLogging() {
    static const bool configured = [] {
        static EnvironmentConstants constants;
        Constants::configureOnce(constants);
        Log::setup("fuzz", [](const std::string&, const std::string&) -> std::unique_ptr<LogHandler> {
            return std::make_unique<DroppingLogHandler>();
        });
        return true;
    }();
    (void)configured;
}

class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "sorven-fuzz-XXXXXX").string();
        FUZZ_CHECK(!error && ::mkdtemp(pattern.data()));
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The process's scratch folder (its destructor runs at exit).
inline const std::filesystem::path& scratchFolder() {
    static ScratchFolder folder;
    return folder.path();
}

}  // namespace sorven::fuzz
