/*
 * Turns a downloaded zip archive into one project package inside the library. The archive is
 * opened with consistency checks, the first entry whose path contains ".sorven" names the package,
 * and then every entry is judged before anything is written. Only an archive that passes is
 * unpacked into the download folder, from which the package is moved into the library root under a
 * free name. Inside the unpacking, check() collects the entries that unpack() later writes, so it
 * has to run first. Steps report trouble as an optional text, where no value means success, and
 * importPack puts the matching prefix before it.
 */
#include "kit/scenes/library/ScenePackImporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "kit/core/helpers/FileHelpers.h"
#include "kit/core/helpers/NameCounter.h"
#include "kit/platform/FileDescriptor.h"
#include "kit/platform/WriteAll.h"

namespace sorven {

namespace fs = std::filesystem;

namespace {

// Tested in two ways: anywhere in an entry name when looking for a package, but only as the end of
// a component when cutting the package's path out of that name.
constexpr std::string_view packageExtension = ".sorven";

// Discarding closes the archive without writing anything back, which suits one opened read-only.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
// The close result is dropped here, so this serves the early returns; unpackEntry closes by hand
// on success to see the code.
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ZipCloser>;

std::string inQuotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

std::string zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error object, so it is copied before zip_error_fini releases it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// The components of an entry path, split at "/"; a trailing "/" (a folder
// entry) adds no empty component.
std::vector<std::string> componentsOf(std::string_view name) {
    // The result has at least one component, even for an empty name. "a//b" gives "a", "", "b" and
    // "/a" gives "", "a"; describe() relies on these empty components to refuse such names.
    std::vector<std::string> components;
    if (name.ends_with('/')) name.remove_suffix(1);
    std::size_t start = 0;
    for (;;) {
        const auto slash = name.find('/', start);
        components.emplace_back(name.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return components;
}

// The package an entry belongs to: its path up to the first component that
// ends in ".sorven"; the whole path, without leading and trailing slashes,
// when no component does.
std::string packageItemName(std::string_view name) {
    // "packs/Foo.sorven/media/x.png" gives "packs/Foo.sorven". This runs before the entries are
    // checked, so empty components are skipped rather than assumed absent.
    std::string item;
    for (const auto& component : componentsOf(name)) {
        if (component.empty()) continue;
        if (!item.empty()) item += '/';
        item += component;
        if (component.ends_with(packageExtension)) return item;
    }
    while (name.starts_with('/')) name.remove_prefix(1);
    while (name.ends_with('/')) name.remove_suffix(1);
    // Reached for a name such as "notes.sorven.txt", which contains the extension although no
    // component ends in it.
    return std::string(name);
}

// What check() learned about one entry, kept so that unpacking uses the very name and size that
// were judged.
struct Entry {
    zip_uint64_t index = 0;
    std::string name;
    std::vector<std::string> components;
    bool isFolder = false;
    // The declared size; unpackEntry holds the real data to it.
    zip_uint64_t size = 0;
    zip_uint64_t packedSize = 0;
};

// Checks and then unpacks one archive. check() is meant to run once, before unpack(): without it
// there are no entries to write, and a second run would append them again. The archive and the
// limits are borrowed and must outlive this object.
class Unpacker {
public:
    Unpacker(zip_t* archive, const ScenePackLimits& limits) : archive_(archive), limits_(limits) {}

    // The reason the archive may not be unpacked, or nothing.
    std::optional<std::string> check() {
        const zip_int64_t count = zip_get_num_entries(archive_, 0);
        if (count < 0) return "the archive cannot be read";
        if (static_cast<std::uint64_t>(count) > limits_.maxEntries)
            return "the archive holds " + std::to_string(count) + " entries, more than " +
                   std::to_string(limits_.maxEntries);
        std::uint64_t total = 0;
        std::uint64_t packed = 0;
        for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
            Entry entry;
            if (auto refusal = describe(index, entry)) return refusal;
            // Comparing with the remaining room avoids an overflowing sum. With a limit of 100 and
            // a total of 70, an entry of 40 exceeds the remaining 30 and is refused; total
            // therefore stays within the limit and the subtraction cannot wrap.
            if (entry.size > limits_.maxTotalSize - total)
                return "the archive unpacks to more than " + std::to_string(limits_.maxTotalSize) + " bytes";
            total += entry.size;
            packed += entry.packedSize;
            entries_.push_back(std::move(entry));
        }
        // Many entries each small enough to be exempt add up all the same.
        if (total > limits_.ratioExemptSize && total / std::max<std::uint64_t>(packed, 1) > limits_.maxCompressionRatio)
            return "the archive is compressed more than " + std::to_string(limits_.maxCompressionRatio) + ":1 overall";
        return std::nullopt;
    }

    // Unpacks every checked entry below the open folder `destination`.
    std::optional<std::string> unpack(int destination) {
        // Stops at the first failure and leaves what was already written in the destination.
        for (const auto& entry : entries_) {
            if (auto failure = unpackEntry(destination, entry)) return failure;
        }
        return std::nullopt;
    }

private:
    // Fills `entry` from the archive's directory and returns why it must be refused, if it must.
    // The name is judged first, so that later steps can use its components as plain path parts.
    std::optional<std::string> describe(zip_uint64_t index, Entry& entry) {
        entry.index = index;
        const char* raw = zip_get_name(archive_, index, ZIP_FL_ENC_GUESS);
        if (!raw) return "entry " + std::to_string(index) + " has no readable name";
        entry.name = raw;
        if (entry.name.empty()) return "entry " + std::to_string(index) + " has an empty name";
        // componentsOf would show a leading slash as an empty component too; testing it here gives
        // the more precise reason.
        if (entry.name.front() == '/') return "entry " + inQuotes(entry.name) + " has an absolute path";
        entry.components = componentsOf(entry.name);
        for (const auto& component : entry.components) {
            if (component == "..") return "entry " + inQuotes(entry.name) + " leaves its folder";
            if (component.empty() || component == "." || component.find('\\') != std::string::npos)
                return "entry " + inQuotes(entry.name) + " is not a plain path";
        }
        // The last component counts as well: "a/b/c.txt" has a depth of 3.
        if (entry.components.size() > limits_.maxDepth)
            return "entry " + inQuotes(entry.name) + " is nested more than " + std::to_string(limits_.maxDepth) +
                   " folders deep";

        entry.isFolder = entry.name.back() == '/';
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive_, index, 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX) {
            // For entries made on Unix the upper 16 bits hold the file mode: 0xA1FF0000 gives
            // octal 120777, whose type bits mean a symbolic link. Entries from other systems skip
            // this test and are still written only as folders or regular files.
            const mode_t type = (attributes >> 16) & S_IFMT;
            if (type == S_IFLNK) return "entry " + inQuotes(entry.name) + " is a link";
            if (type == S_IFCHR || type == S_IFBLK || type == S_IFIFO || type == S_IFSOCK)
                return "entry " + inQuotes(entry.name) + " is a device or special file";
            // A folder may be marked only by its mode, without a trailing slash in its name.
            if (type == S_IFDIR) entry.isFolder = true;
        }

        // libzip flags which fields it could fill in; without both sizes neither the limits nor
        // the ratio could be applied.
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive_, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            !(stat.valid & ZIP_STAT_COMP_SIZE))
            return "entry " + inQuotes(entry.name) + " has no size";
        entry.size = stat.size;
        entry.packedSize = stat.comp_size;
        // The division rounds down: with a limit of 100, 1009 bytes from 10 packed ones give 100
        // and pass, while 1010 give 101 and are refused. Taking at least 1 as the packed size
        // avoids dividing by zero.
        if (entry.size > limits_.ratioExemptSize &&
            entry.size / std::max<zip_uint64_t>(stat.comp_size, 1) > limits_.maxCompressionRatio)
            return "entry " + inQuotes(entry.name) + " is compressed more than " +
                   std::to_string(limits_.maxCompressionRatio) + ":1";
        return std::nullopt;
    }

    // Opens (making it when needed) the folder `components[0..count)` below
    // `destination`. A folder that existed before this unpacking is refused:
    // the archive may only add to what it makes itself.
    std::optional<std::string> openFolder(int destination, const std::vector<std::string>& components,
                                          std::size_t count, std::unique_ptr<FileDescriptor>& folder) {
        // Starts from a duplicate, so the caller's descriptor stays its own while the loop
        // replaces `folder` at each level. With a count of 0 the duplicate itself is the result.
        folder = std::make_unique<FileDescriptor>(::fcntl(destination, F_DUPFD_CLOEXEC, 0));
        std::string path;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& component = components[i];
            path += (path.empty() ? "" : "/") + component;
            // For "A.sorven/a.txt" and then "A.sorven/b.txt", the first call makes "A.sorven" and
            // records it; the second gets EEXIST and goes on because the path is recorded. A file
            // or an older folder of that name is not recorded and ends the unpacking.
            if (::mkdirat(folder->get(), component.c_str(), 0755) == 0) {
                made_.insert(path);
            } else if (errno != EEXIST || !made_.count(path)) {
                return inQuotes(path) + ": " + (errno == EEXIST ? "already exists" : std::strerror(errno));
            }
            // Each level is opened relative to its parent without following links, so a link put
            // in the folder's place fails here instead of leading elsewhere. The parent must stay
            // open until this has succeeded.
            auto next = std::make_unique<FileDescriptor>(
                ::openat(folder->get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!*next) return inQuotes(path) + ": " + std::strerror(errno);
            folder = std::move(next);
        }
        return std::nullopt;
    }

    std::optional<std::string> unpackEntry(int destination, const Entry& entry) {
        // For the file "A.sorven/img/x.png" the first two components are folders and the last is
        // the leaf; for a folder entry all of them are folders. The list is never empty, so the
        // subtraction cannot wrap.
        const std::size_t parents = entry.isFolder ? entry.components.size() : entry.components.size() - 1;
        std::unique_ptr<FileDescriptor> folder;
        if (auto failure = openFolder(destination, entry.components, parents, folder)) return failure;
        // Opening the folder has already made it, so a folder entry is finished here.
        if (entry.isFolder) return std::nullopt;

        const std::string& leaf = entry.components.back();
        // O_EXCL makes an existing name an error instead of overwriting it. The mode is fixed, so
        // permissions stored in the archive are not carried over.
        FileDescriptor file(
            ::openat(folder->get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file) return inQuotes(entry.name) + ": " + (errno == EEXIST ? "already exists" : std::strerror(errno));

        std::unique_ptr<zip_file_t, ZipFileCloser> source(zip_fopen_index(archive_, entry.index, 0));
        if (!source) return inQuotes(entry.name) + ": " + zip_error_strerror(zip_get_error(archive_));
        std::uint64_t written = 0;
        for (;;) {
            // Reading on to the end lets the archive reader check the CRC.
            const zip_int64_t read = zip_fread(source.get(), buffer_.data(), buffer_.size());
            if (read < 0) return inQuotes(entry.name) + ": " + zip_error_strerror(zip_file_get_error(source.get()));
            if (read == 0) break;
            written += static_cast<std::uint64_t>(read);
            // Tested before the chunk is written, so a file never grows past its declared size. As
            // check() limited the sum of those sizes, this also bounds what the whole archive can
            // put on disk.
            if (written > entry.size) return inQuotes(entry.name) + ": holds more than it declares";
            if (auto failure = writeAll(file.get(), static_cast<std::size_t>(read)))
                return inQuotes(entry.name) + ": " + *failure;
        }
        // Released first so that the deleter does not close it a second time; the close code can
        // still report an error in the data.
        if (const int code = zip_fclose(source.release()); code != 0)
            return inQuotes(entry.name) + ": " + zipErrorText(code);
        if (written != entry.size) return inQuotes(entry.name) + ": holds less than it declares";
        // Finished explicitly so that a failure at this last step fails the entry instead of going
        // unnoticed.
        if (!file.reset()) return inQuotes(entry.name) + ": " + std::strerror(errno);
        return std::nullopt;
    }

    // Writes the first `size` bytes of the shared buffer. The namespace must be spelled out, as
    // this member hides the free function of the same name.
    std::optional<std::string> writeAll(int fd, std::size_t size) {
        if (const auto error = sorven::writeAll(fd, buffer_.data(), size)) return error.message();
        return std::nullopt;
    }

    zip_t* archive_;
    const ScenePackLimits& limits_;
    std::vector<Entry> entries_;
    std::set<std::string> made_;  // folders this unpacking made, relative to the destination
    // One chunk of entry data, reused for every file; it lies inside the object, which therefore
    // takes over 64 KiB wherever it is placed.
    std::array<char, 64 * 1024> buffer_{};
};

// Why an archive holding two entries of one name was refused, naming the
// name. Such an archive is read once more without the consistency checks,
// only to find it; nothing of it is unpacked.
std::string duplicateEntryText(const fs::path& archivePath) {
    int error = 0;
    Archive archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &error));
    // If the archive cannot be opened this time, the loop does not run and the general text below
    // is returned.
    const zip_int64_t count = archive ? zip_get_num_entries(archive.get(), 0) : 0;
    std::set<std::string> seen;
    for (zip_int64_t index = 0; index < count; ++index) {
        const auto entry = static_cast<zip_uint64_t>(index);
        // Names are compared as their stored bytes, before any character conversion; the converted
        // form serves only for display.
        const char* raw = zip_get_name(archive.get(), entry, ZIP_FL_ENC_RAW);
        if (raw && !seen.insert(raw).second) {
            const char* shown = zip_get_name(archive.get(), entry, ZIP_FL_ENC_GUESS);
            return "entry " + inQuotes(shown ? shown : raw) + " appears more than once in the archive";
        }
    }
    return "the archive holds two entries of one name";
}

// lstat keeps a link to a folder from passing as a package.
bool isPackage(const fs::path& item) {
    struct stat info {};
    return ::lstat(item.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && isTimeline(item);
}

// Moves without replacing: a name taken since it was chosen fails the move
// instead of being overwritten.
int moveNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL is what a file system without the flag answers, ENOSYS a kernel without the call; any
    // other error is final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace flag: check, then move.
    struct stat info {};
    // lstat finds a dangling link too, so its name also counts as taken.
    if (::lstat(to.c_str(), &info) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

// Nothing is written before every check has passed. After a later failure the unpacked files stay
// in `downloadFolder`, since clearing it is left to the caller.
ScenePackResult ScenePackImporter::importPack(const fs::path& archivePath, const fs::path& downloadFolder,
                                              const fs::path& libraryRoot) const {
    static const std::string notFound = "No file found";
    static const std::string unzipError = "Error unzipping downloaded scene pack: ";
    // Only a regular file is measured here; a missing path falls through to zip_open and ends as
    // "No file found".
    if (struct stat info{}; ::stat(archivePath.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                            static_cast<std::uint64_t>(info.st_size) > limits_.maxArchiveSize)
        return ScenePackResult::failure(unzipError + "the archive is larger than " +
                                        std::to_string(limits_.maxArchiveSize) + " bytes");
    int openError = 0;
    // ZIP_CHECKCONS cross-checks the central directory with the local
    // headers, so two views of one entry cannot disagree.
    Archive archive(zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!archive && openError == ZIP_ER_EXISTS)
        return ScenePackResult::failure(unzipError + duplicateEntryText(archivePath));
    if (!archive) return ScenePackResult::failure(notFound);

    std::optional<std::string> itemName;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // The first match decides. With "readme.txt", "A.sorven/x" and "B.sorven/y" the item is
    // "A.sorven"; the others are unpacked as well but not moved.
    for (zip_int64_t index = 0; index < count && !itemName; ++index) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
        if (name && std::string_view(name).find(packageExtension) != std::string_view::npos)
            itemName = packageItemName(name);
    }
    if (!itemName) return ScenePackResult::failure(notFound);

    Unpacker unpacker(archive.get(), limits_);
    if (auto refusal = unpacker.check()) return ScenePackResult::failure(unzipError + *refusal);
    FileDescriptor destination(::open(downloadFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!destination)
        return ScenePackResult::failure(unzipError + "the download folder " + inQuotes(downloadFolder.string()) +
                                        " cannot be opened: " + std::strerror(errno));
    if (auto failure = unpacker.unpack(destination.get())) return ScenePackResult::failure(unzipError + *failure);

    // The name was picked before check() ran but is used only after it accepted every entry, so it
    // holds no ".." and no leading slash and the joined path stays below the download folder.
    const fs::path item = downloadFolder / *itemName;
    // Also refuses an archive whose ".sorven" item is a plain file rather than a folder.
    if (!isPackage(item)) return ScenePackResult::failure("Extracted file is not .sorven file");

    // Only the last component is kept, so "packs/Foo.sorven" arrives as "Foo.sorven" directly in
    // the root. The free name is not reserved, which is why the move must refuse to replace. The
    // move is a rename, so both folders have to be on one file system.
    const fs::path target = sameOrIncremented(libraryRoot / item.filename(), IncrementerMode::suffix);
    if (const int error = moveNoReplace(item, target); error != 0)
        return ScenePackResult::failure("Error moving extracted scene pack to Media Library: " +
                                        std::string(std::strerror(error)));
    return ScenePackResult::success(target);
}

}  // namespace sorven
