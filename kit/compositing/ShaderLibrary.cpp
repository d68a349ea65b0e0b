/*
 * Finds the bundle folder, opens it and turns a function name into GLSL source read from disk.
 * locateBundle only picks a path; open tests the folder again and is the way to an instance, as
 * the constructor is private. Each valid makeFunction request reads its file anew, so caching is
 * left to the caller.
 */
#include "kit/compositing/ShaderLibrary.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "kit/media/YCbCrMatrix.h"

#ifndef SORVEN_SHARE_DIR
#define SORVEN_SHARE_DIR "/usr/local/share/sorven"
#endif

namespace sorven {

namespace fs = std::filesystem;

namespace {

// Neither a slash nor a dot passes, so a name cannot form a path: "../x" fails at its first
// character.
bool validFunctionName(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> ShaderLibrary::locateBundle() {
    std::error_code ec;
    // The copy that came with this binary wins over one the configured
    // prefix may hold from another installation or build.
    std::vector<fs::path> candidates;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // For /opt/app/bin/tool the candidates are the bundle in /opt/app/share/sorven, then in
        // /opt/app/bin. If the link cannot be read, only the configured folder is tried.
        const fs::path bin = executable.parent_path();
        candidates.push_back(bin.parent_path() / "share" / "sorven" / bundleName);
        candidates.push_back(bin / bundleName);
    }
    candidates.push_back(fs::path(SORVEN_SHARE_DIR) / bundleName);
    for (const auto& candidate : candidates) {
        if (fs::is_directory(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::shared_ptr<ShaderLibrary> ShaderLibrary::open(const fs::path& folder, std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        if (error) *error = "No shader library at " + folder.string();
        return nullptr;
    }
    return std::shared_ptr<ShaderLibrary>(new ShaderLibrary(folder));
}

std::shared_ptr<const ShaderFunction> ShaderLibrary::makeFunction(std::string_view name) const {
    // Counted before the name is checked, so refused and failed requests are included.
    ++requests_;
    // Names come from the catalogue, but a name never reaches outside the folder.
    if (!validFunctionName(name)) return nullptr;
    const fs::path file = folder_ / (std::string(name) + ".glsl");
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // Exactly 262144 bytes still passes; a larger file is turned down before it is read.
    if (ec || size > maxFunctionBytes) return nullptr;
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::make_shared<const ShaderFunction>(ShaderFunction{std::string(name), glslYCbCrConstants() + body});
}

}  // namespace sorven
