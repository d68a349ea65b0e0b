#include "kit/core/helpers/NameCounter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "kit/core/Log.h"
#include "kit/core/helpers/NumberText.h"

namespace sorven {

namespace {

namespace fs = std::filesystem;

// Whether anything occupies the name, a dangling link included.
bool occupied(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

fs::path withBaseName(const fs::path& path, const std::string& baseName) {
    return path.parent_path() / (baseName + path.extension().string());
}

fs::path addingCounter(const fs::path& path, IncrementerMode mode) {
    const std::string name = path.stem().string();
    if (mode == IncrementerMode::suffix) return withBaseName(path, name + (name.ends_with('_') ? "" : "_") + "001");
    return withBaseName(path, std::string("001") + (name.starts_with('_') ? "" : "_") + name);
}

}  // namespace

fs::path sameOrIncremented(const fs::path& path, IncrementerMode mode) {
    fs::path current = path;
    while (current.has_parent_path() && !current.has_filename()) current = current.parent_path();
    // Each round names a candidate not tried before, so the search ends at
    // the first free one.
    for (;;) {
        const std::string name = current.stem().string();
        auto counter = incrementer(name, mode);
        // A counter at the largest integer cannot grow: count afresh beside it.
        if (counter && counter->increment == std::numeric_limits<std::int64_t>::max()) counter.reset();
        if (!occupied(current)) {
            if (counter) return current;
            current = addingCounter(current, mode);
            continue;
        }
        fs::path next;
        if (counter) {
            std::string bumped = name;
            bumped.replace(counter->offset, counter->length, zeroPadded(counter->increment + 1, 3));
            next = withBaseName(current, bumped);
            // Past a taken front counter the search goes on at the end of the name.
            if (occupied(next)) mode = IncrementerMode::suffix;
        } else {
            next = addingCounter(current, mode);
        }
        if (!occupied(next)) return next;
        current = next;
    }
}

std::optional<fs::path> createSameOrIncremented(const fs::path& path, IncrementerMode mode, CountedItem kind) {
    fs::path candidate = sameOrIncremented(path, mode);
    for (;;) {
        int result;
        if (kind == CountedItem::file) {
            result = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
            if (result >= 0) ::close(result);
        } else {
            result = ::mkdir(candidate.c_str(), 0755);
        }
        if (result >= 0) return candidate;
        if (errno != EEXIST) {
            Log::error("Could not create " + candidate.string() + ": " + std::strerror(errno));
            return std::nullopt;
        }
        // Someone else took the name between the look and the creation.
        candidate = sameOrIncremented(candidate, mode);
    }
}

}  // namespace sorven
