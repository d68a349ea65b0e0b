/*
 * Helpers that let many test processes run side by side without getting in each other's way. A
 * temporary folder and a DNS-SD type named after the process id keep their files and
 * advertisements apart, while a file lock makes them take turns at the one item they share. The
 * rest waits for conditions, reads and writes whole files and runs shell commands. The lock and
 * the folder are held by objects, so leaving the scope gives them back.
 */
#include "support/TestSupport.h"

#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "kit/core/EnvironmentConstants.h"

namespace sorven::test {

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable string,
    // which then holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "sorven-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The overload with an error code does not throw when an entry cannot be removed; an exception
    // leaving a destructor would end the whole test process.
    std::filesystem::remove_all(path_, ec);
}

void configureConstantsForTests() {
    static std::once_flag flag;
    std::call_once(flag, [] {
        EnvironmentConstants constants(std::vector<std::filesystem::path>{});
        // Test processes share one Avahi daemon: each advertises and browses
        // its own service type, so a phone of one test never finds another's.
        constants.BonjourTCPServiceType = uniqueServiceType();
        Constants::configureOnce(constants);
    });
}

std::string uniqueServiceType() { return "_st" + std::to_string(::getpid()) + "._tcp"; }

bool runningInCI() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

bool eventually(const std::function<bool()>& done, Duration timeout) {
    auto deadline = MonotonicTime::now() + timeout;
    // The condition is checked before the deadline, so even a zero timeout tests it once.
    while (!done()) {
        if (MonotonicTime::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::filesystem::path binaryDirectory() { return std::filesystem::canonical("/proc/self/exe").parent_path(); }

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string shellOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    // A bare file name has an empty parent path, for which there is no folder to make.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

StreamKeyTurn::StreamKeyTurn() {
    // In the run's own service folder: a run beside another has its own keyring.
    const char* folder = std::getenv("SORVEN_TEST_TMP");
    const auto path = std::filesystem::path(folder ? folder : "/tmp") / "sorven-stream-key.lock";
    fd_ = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    EXPECT_GE(fd_, 0) << path;
    if (fd_ >= 0) {
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0) << path;
    }
}

StreamKeyTurn::~StreamKeyTurn() {
    // Closing the descriptor ends the flock, and O_CLOEXEC keeps programs started meanwhile from
    // inheriting the descriptor and holding the turn longer.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace sorven::test
