/*
 * Writes project changes that could not be saved as a one-line JSON file, and reads such files
 * back with every field checked. Keeping encodes the value, builds a file name from project and
 * time, and tries the places in turn until one takes it. Finding lists the same places, decodes
 * what lies there and notes in each result the path it came from. That path is what discarding
 * removes, so it works only on a value that was kept or found. Putting back leaves the kept file
 * alone, so discarding is a separate step for after it succeeds.
 */
#include "kit/timeline/KeptChanges.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include <nlohmann/json.hpp>

#include "kit/core/helpers/NameCounter.h"
#include "kit/platform/RegularFile.h"
#include "kit/platform/WriteAll.h"
#include "kit/scenes/BoundedJson.h"
#include "kit/timeline/NewFile.h"
#include "kit/timeline/ProjectFileWriter.h"

namespace sorven {

namespace fs = std::filesystem;

namespace {

// Written by encode and required exactly by decode: raising it makes files that are already kept
// be refused.
constexpr int formatVersion = 1;

// The name must be longer than the suffix, so a file called just ".sorven-changes" does not count.
bool hasSuffix(const std::string& name) {
    return name.size() > KeptChanges::suffix.size() && name.ends_with(KeptChanges::suffix);
}

// Local time as 19 characters, such as "2024-05-01 18.30.05", which fits the buffer with its end
// mark. A time that has no calendar form falls back to the plain number of seconds, so the file
// still gets a name.
std::string dateText(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!::localtime_r(&time, &local)) return std::to_string(seconds);
    char text[32];
    return std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local) ? text : std::to_string(seconds);
}

}  // namespace

std::string KeptChanges::encode() const {
    return nlohmann::json{{"keptChanges", formatVersion},
                          {"project", project.string()},
                          {"keptAt", keptAt},
                          {"reason", reason},
                          {"data", data}}  // A path or a reason in no valid UTF-8 is written with
                                           // stand-ins rather than not at all.
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n";
}

// Checks run from cheap to costly: size and nesting while parsing, then the kind of each field,
// then its value, and the project text last. The kinds must be settled before any value is taken,
// since the JSON library throws its own exception on a wrong kind, which is not caught here.
Result<KeptChanges, std::string> KeptChanges::decode(std::string_view bytes) {
    nlohmann::json value;
    try {
        JsonLimits limits;
        limits.maximumBytes = maximumBytes;
        // The object written by encode is flat, so a small depth is enough.
        limits.maximumDepth = 4;
        value = parseBoundedJson(bytes, limits);
    } catch (const JsonDecodingError& error) {
        return std::string("not readable: ") + JsonDecodingError::name(error.kind());
    }
    if (!value.is_object()) return std::string("not an object");
    const auto version = value.find("keptChanges");
    if (version == value.end() || !version->is_number_integer() || version->get<std::int64_t>() != formatVersion)
        return std::string("not a file of kept changes of this version");
    const auto field = [&](const char* name) -> const nlohmann::json* {
        const auto found = value.find(name);
        return found == value.end() ? nullptr : &*found;
    };
    const auto* project = field("project");
    const auto* keptAt = field("keptAt");
    const auto* reason = field("reason");
    const auto* data = field("data");
    if (!project || !project->is_string() || !keptAt || !keptAt->is_number_integer() || !reason ||
        !reason->is_string() || !data || !data->is_string())
        return std::string("a field is missing or of the wrong kind");
    KeptChanges changes;
    const auto& path = project->get_ref<const std::string&>();
    // Only a package named as the application names them, by a plain
    // absolute path: the project is where the changes are written back.
    const fs::path package(path);
    // Comparing with the normal form refuses detours: "/a/../b/Song.sorven" becomes
    // "/b/Song.sorven" and no longer matches. A trailing slash leaves an empty file name and so no
    // extension. A NUL would cut the path short in system calls.
    if (path.empty() || path.size() > maximumPathBytes || path.find('\0') != std::string::npos ||
        !package.is_absolute() || package.lexically_normal() != package || package.extension() != ".sorven" ||
        package.filename() == ".sorven")
        return std::string("the project is not a package's path");
    changes.project = package;
    changes.keptAt = keptAt->get<std::int64_t>();
    // An unsigned number too large for the signed type wraps round to a negative one and is
    // refused here too: 9223372036854775808 is read as -9223372036854775808.
    if (changes.keptAt < 0) return std::string("the time it was kept is before 1970");
    changes.reason = reason->get<std::string>();
    if (changes.reason.size() > maximumReasonBytes) return std::string("the reason is too long");
    changes.data = data->get<std::string>();
    if (changes.data.size() > Timeline::maximumProjectFileBytes) return std::string("the project is too large");
    // What is offered is a project the application can open.
    try {
        // Made once and shared by later calls. The decoded timeline is thrown away; only whether
        // decoding throws matters, and the text itself is what is kept.
        static const auto context = ProjectContext::standalone();
        (void)Timeline::decode(changes.data, context);
    } catch (const JsonDecodingError& error) {
        return std::string("the project is damaged: ") + JsonDecodingError::name(error.kind());
    }
    return changes;
}

// The name is built once and used in whichever place takes the file: "/home/a/Song.sorven" gives
// "Song 2024-05-01 18.30.05.sorven-changes". An error answered by the lambda counts as that
// place's refusal, and the next place is tried.
KeepingOutcome KeptChanges::keep(const std::vector<KeepingPlace>& places, const std::vector<VanishedPlace>& vanished) {
    const std::string bytes = encode();
    const std::string name = project.stem().string() + " " + dateText(keptAt) + std::string(suffix);
    auto outcome = keepInFirstPlace(places, vanished, [&](const fs::path& folder) -> Result<fs::path> {
        fs::path target = folder / name;
        // Only a taken name leads to another attempt: the plain name first, then up to 99
        // incremented ones. Any other error, such as a full disk, would meet the next name as
        // well, so it ends this place at once.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (attempt > 0) target = sameOrIncremented(target, IncrementerMode::suffix);
            // Readable by this user alone, as the file holds the whole project text.
            const auto error = writeNewFile(
                target, [&](int fd) { return writeAll(fd, bytes); }, 0600);
            if (!error) return target;
            if (error != std::errc::file_exists) return error;
        }
        return std::make_error_code(std::errc::file_exists);
    });
    if (outcome.keptAs) file = *outcome.keptAs;
    return outcome;
}

// One bad file or place never stops the search: it is noted as refused and the next is looked at.
// A folder that cannot be listed, such as one never made, adds nothing and is not reported.
KeptChanges::Found KeptChanges::find(const std::vector<KeepingPlace>& places) {
    Found found;
    for (const auto& place : places) {
        // In a folder shared with other users, only what lies in this
        // user's own private folder was kept by this user.
        if (place.sharedBase)
            if (const auto why = keepingRefusal(place, {}); why == KeepingError::notOwnFolder) {
                found.refused.emplace_back(place.folder, why.message());
                continue;
            }
        std::error_code error;
        std::vector<fs::path> files;
        for (fs::directory_iterator it(place.folder, error), end; !error && it != end; it.increment(error)) {
            if (!hasSuffix(it->path().filename().string())) continue;
            // Only names with the suffix count towards the limit; other files are passed over.
            if (files.size() == maximumFilesPerPlace) break;
            files.push_back(it->path());
        }
        for (const auto& path : files) {
            struct stat info {};
            // lstat judges a link by its own owner, not its target's. When it fails, the read
            // below fails or succeeds by itself and gives the reason.
            if (::lstat(path.c_str(), &info) == 0 && info.st_uid != ::geteuid()) {
                found.refused.emplace_back(path, "it belongs to another user");
                continue;
            }
            RegularFileFailure failure;
            const auto bytes = readRegularFileIn(place.folder, path.filename().string(), maximumBytes, failure);
            if (!bytes) {
                found.refused.emplace_back(path, failure.reason);
                continue;
            }
            auto changes = decode(*bytes);
            if (!changes) {
                found.refused.emplace_back(path, changes.error());
                continue;
            }
            // The path is not part of the JSON, so it is set here for discard.
            changes->file = path;
            found.kept.push_back(std::move(*changes));
        }
    }
    // Stable, so changes kept in the same second stay in the order of their places.
    std::stable_sort(found.kept.begin(), found.kept.end(),
                     [](const KeptChanges& a, const KeptChanges& b) { return a.keptAt > b.keptAt; });
    return found;
}

// Compares byte for byte. A project file that cannot be read counts as not saved, so a disk that
// is away never makes the changes look superfluous.
bool KeptChanges::alreadySaved() const {
    RegularFileFailure failure;
    const auto saved =
        readRegularFileIn(project, std::string(Timeline::projectFileName), Timeline::maximumProjectFileBytes, failure);
    return saved && *saved == data;
}

std::error_code KeptChanges::putBack() const {
    return ProjectFileWriter::write(project, data, ProjectFileWriter::MissingPackage::fail);
}

// A file that is already gone is no error, as fs::remove reports that by its result and not
// through the error code.
std::error_code KeptChanges::discard() const {
    std::error_code error;
    fs::remove(file, error);
    return error;
}

}  // namespace sorven
