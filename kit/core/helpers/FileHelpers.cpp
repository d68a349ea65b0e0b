/*
 * Small file-system helpers that report failures through their return value or the log. attributes
 * is the lookup behind fileSize, which directorySize in turn sums over a tree; fileURLString gives
 * the form of the path that ensureDirectoryExists logs.
 */
#include "kit/core/helpers/FileHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "kit/core/Log.h"

namespace sorven {

namespace fs = std::filesystem;

namespace {

std::optional<struct stat> attributes(const fs::path& path) {
    struct stat info {};
    // lstat does not follow symbolic links, so a link is described, and sized, as itself.
    if (::lstat(path.c_str(), &info) == 0) return info;
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;  // no item: nothing to report
    Log::error("FileAttribute error: " + std::string(std::strerror(errno)) + ", path: " + path.string(), true);
    return std::nullopt;
}

}  // namespace

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool directoryExists(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool ensureDirectoryExists(const fs::path& path) {
    if (directoryExists(path)) return true;
    std::error_code ec;
    fs::create_directories(path, ec);
    if (!ec && directoryExists(path)) return true;
    // No error was reported, yet the path is still no directory; a code is set so that the log
    // line has a reason to show.
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    Log::error("Could not ensure directory exists at " + fileURLString(path) + ": " + ec.message());
    return false;
}

bool isTimeline(const fs::path& path) { return path.extension() == ".sorven"; }

std::optional<std::uint64_t> fileSize(const fs::path& path) {
    const auto info = attributes(path);
    if (!info) return std::nullopt;
    return static_cast<std::uint64_t>(info->st_size);
}

void updateModificationDate(const fs::path& path, std::chrono::system_clock::time_point date) {
    const auto since = date.time_since_epoch();
    // Rounds down, not toward zero, so the nanoseconds stay within 0...999999999 for dates before
    // 1970: -0.5 s becomes -1 s and 500000000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays as it is
    times[1].tv_sec = static_cast<time_t>(seconds.count());
    times[1].tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        Log::error("Error updating modification date of " + path.string() + " " + std::strerror(errno));
}

fs::path replacingFilename(const fs::path& path, const std::string& baseName) {
    // The extension stays: /a/clip.mov with "take" gives /a/take.mov.
    return path.parent_path() / (baseName + path.extension().string());
}

std::string fileName(const fs::path& path) { return path.stem().string(); }

std::optional<std::int64_t> directorySize(const fs::path& path) {
    std::error_code ec;
    fs::recursive_directory_iterator it(path, fs::directory_options::none, ec);
    if (ec) return std::nullopt;
    std::int64_t total = 0;
    for (const fs::recursive_directory_iterator end; it != end;) {
        // Counts each entry, subdirectories included, by its own size; one that cannot be read
        // adds 0.
        total += static_cast<std::int64_t>(fileSize(it->path()).value_or(0));
        it.increment(ec);
        // A failed step ends the walk, and the total so far is still returned.
        if (ec) {
            std::cout << ec.message() << std::endl;
            break;
        }
    }
    return total;
}

std::string fileURLString(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    std::string out = "file://";
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char c : absolute.string()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::strchr("/-._~!$&'()*+,;=:@", c);
        // strchr also finds the terminator, so a zero byte would pass as plain without the second
        // test. Other bytes are escaped one at a time: a space (0x20) becomes %20.
        if (plain && c != '\0') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace sorven
