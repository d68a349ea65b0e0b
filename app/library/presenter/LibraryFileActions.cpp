/*
 * Checks paths as text first and touches the disk last. A rename takes two calls: renameTarget
 * builds the new path or refuses the name, then renameNoReplace moves the entry.
 * removeLibraryEntry does both its check and its deletion.
 */
#include "app/library/presenter/LibraryFileActions.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "kit/core/helpers/TextHelpers.h"
#include "kit/scenes/library/ItemRemoval.h"

namespace sorven::library {

std::optional<std::filesystem::path> renameTarget(const std::filesystem::path& file, const std::string& name) {
    const std::string clean = sanitized(name);
    // A leading dot would hide the entry from the library's listing.
    if (clean.empty() || clean.front() == '.' || clean != name) return std::nullopt;
    if (clean.find('\0') != std::string::npos || clean.find('/') != std::string::npos) return std::nullopt;
    const std::string extension = file.extension().string();
    // Counted in bytes with the extension: 251 bytes plus ".mov" make 255 and pass, 252 do not.
    if (clean.size() + extension.size() > maximumFileNameBytes) return std::nullopt;
    return file.parent_path() / (clean + extension);
}

std::error_code renameNoReplace(const std::filesystem::path& file, const std::filesystem::path& target) {
    // The kernel checks and moves in one step, so nothing can appear at the target in between.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return {errno, std::generic_category()};
    return {};
}

std::error_code removeLibraryEntry(const std::filesystem::path& root, const std::filesystem::path& file) {
    auto normalRoot = root.lexically_normal();
    // A root ending in a slash normalises to a path without a file name; dropping the slash lets
    // it equal the file's parent.
    if (!normalRoot.has_filename()) normalRoot = normalRoot.parent_path();
    const auto normalFile = file.lexically_normal();
    const std::string name = normalFile.filename().string();
    if (name.empty() || name == "." || name == ".." || normalFile.parent_path() != normalRoot)
        return std::make_error_code(std::errc::operation_not_permitted);
    const int folder = ::open(normalRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return {errno, std::generic_category()};
    const auto failure = removeItemNoFollow(folder, name);
    ::close(folder);
    return failure ? failure->error : std::error_code{};
}

}  // namespace sorven::library
