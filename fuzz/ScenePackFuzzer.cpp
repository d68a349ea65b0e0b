// Scene packs as they are downloaded: any bytes, saved as the archive and
// imported into a fresh download folder and library. An import either fails
// with one of its messages or moves one package folder into the library;
// either way nothing lands outside those two folders, nothing unpacked is a
// link or a special file, and the unpacked bytes stay within the limits.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>

#include "FuzzCheck.h"
#include "FuzzSetup.h"
#include "kit/scenes/library/ScenePackImporter.h"

using namespace sorven;
namespace fs = std::filesystem;

namespace {

// Small limits keep each run short; the checks are the same at any size.
constexpr ScenePackLimits limits{
    .maxEntries = 64, .maxDepth = 8, .maxTotalSize = 1 << 20, .maxCompressionRatio = 100, .ratioExemptSize = 64 * 1024};

bool isKnownFailure(const std::string& message) {
    return message == "No file found" || message.starts_with("Error unzipping downloaded scene pack: ") ||
           message == "Extracted file is not .sorven file" ||
           message.starts_with("Error moving extracted scene pack to Media Library: ");
}

// Everything below `folder` is a plain file or folder; their bytes add up.
std::uintmax_t checkedBytesBelow(const fs::path& folder) {
    std::uintmax_t total = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const auto status = it->symlink_status();
        FUZZ_CHECK(fs::is_regular_file(status) || fs::is_directory(status));
        if (fs::is_regular_file(status)) total += it->file_size();
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::configureQuietLogging();
    const fs::path run = fuzz::scratchFolder() / "run";
    fs::remove_all(run);
    const fs::path archive = run / "pack.zip", download = run / "download", library = run / "library";
    fs::create_directories(download);
    fs::create_directories(library);
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    const auto result = ScenePackImporter(limits).importPack(archive, download, library);
    if (result) {
        FUZZ_CHECK(result.url().parent_path() == library);
        FUZZ_CHECK(fs::is_directory(fs::symlink_status(result.url())));
        FUZZ_CHECK(result.url().extension() == ".sorven");
    } else {
        FUZZ_CHECK(isKnownFailure(result.message()));
    }
    // The run folder holds the archive and the two folders, nothing else.
    std::size_t items = 0;
    for (const auto& item : fs::directory_iterator(run)) {
        FUZZ_CHECK(item.path() == archive || item.path() == download || item.path() == library);
        ++items;
    }
    FUZZ_CHECK(items == 3);
    FUZZ_CHECK(checkedBytesBelow(download) + checkedBytesBelow(library) <= limits.maxTotalSize);
    return 0;
}
