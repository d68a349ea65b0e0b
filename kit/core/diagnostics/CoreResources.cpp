#include "kit/core/diagnostics/CoreResources.h"

#include <dlfcn.h>

#include <vector>

#include "kit/core/Log.h"

namespace sorven {

namespace fs = std::filesystem;

namespace {

fs::path linkedImageDirectory() {
    // The binary or shared library this code is linked into: in a plug-in the
    // host program's own location says nothing about where our files are.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&linkedImageDirectory), &info) && info.dli_fname) {
        std::error_code ec;
        const fs::path image = fs::weakly_canonical(info.dli_fname, ec);
        if (!ec) return image.parent_path();
    }
    return {};
}

const fs::path& resourceFolder() {
    static const fs::path relative = fs::path("share") / "sorven";
    return relative;
}

std::optional<fs::path> findDirectory() {
    if (const fs::path dir = linkedImageDirectory(); !dir.empty())
        if (auto found = CoreResources::directoryAbove(dir)) return found;
    const fs::path installed = fs::path(SORVEN_INSTALL_PREFIX) / resourceFolder();
    std::error_code ec;
    if (fs::is_directory(installed, ec)) return installed;
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> CoreResources::directoryAbove(const fs::path& binaryDirectory) {
    // The plug-ins lie one or two folders deeper than the programs, so the
    // prefix is up to three levels above.
    constexpr int maxLevels = 3;
    fs::path prefix = binaryDirectory;
    for (int level = 0; level < maxLevels && prefix.has_relative_path(); ++level) {
        prefix = prefix.parent_path();
        const fs::path candidate = prefix / resourceFolder();
        std::error_code ec;
        if (fs::is_directory(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> CoreResources::directory() {
    static const std::optional<fs::path> found = findDirectory();
    if (!found) Log::error("unable to find the core resources folder (share/sorven)", true);
    return found;
}

std::optional<fs::path> CoreResources::image(const std::string& name) {
    const auto dir = directory();
    if (!dir) return std::nullopt;
    return image(*dir, name);
}

std::optional<fs::path> CoreResources::image(const fs::path& dir, const std::string& name) {
    // Names come from our own code, but a name must still not leave the folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    const fs::path file = dir / (name + ".png");
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

}  // namespace sorven
