// Helpers shared by the test binaries.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "kit/platform/Clock.h"

namespace sorven::test {

// A fresh directory removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Holds, while it lives, the turn at the one stream key item the test
// keyring has (every process stores it under the same label and account):
// tests in other processes that store, read or clear it wait their turn.
class StreamKeyTurn {
public:
    StreamKeyTurn();
    ~StreamKeyTurn();
    StreamKeyTurn(const StreamKeyTurn&) = delete;
    StreamKeyTurn& operator=(const StreamKeyTurn&) = delete;

private:
    int fd_ = -1;
};

// Configures the build constants once for this test process (no hosted log).
void configureConstantsForTests();

// A DNS-SD service type of this process's own ("_st<pid>._tcp").
std::string uniqueServiceType();

// True under CI=true, where a missing test service is a failure, not a skip.
bool runningInCI();

// Skips the test when `available` is false outside CI; fails it inside CI.
#define SORVEN_REQUIRE_SERVICE(available, name)                                            \
    do {                                                                                   \
        if (!(available)) {                                                                \
            if (::sorven::test::runningInCI()) FAIL() << "test service missing: " << name; \
            GTEST_SKIP() << "test service not running: " << name;                          \
        }                                                                                  \
    } while (0)

// Polls `done` every few milliseconds until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& done, Duration timeout = std::chrono::seconds(5));

// The folder holding the test binaries and tools of this build.
std::filesystem::path binaryDirectory();

// A whole file's bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);

// What a shell command prints on standard output; empty when it cannot run.
std::string shellOutput(const std::string& command);

// Writes `bytes` as the whole file, making its folder first.
void writeFile(const std::filesystem::path& file, const std::string& bytes);

}  // namespace sorven::test
