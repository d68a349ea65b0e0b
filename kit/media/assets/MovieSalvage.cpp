/*
 * Walks the top-level boxes of a movie file and cuts the file after the last point where a reader
 * can stop. Each box's length leads to the next, with `keep` trailing behind `offset` until a
 * fragment is complete. The file is changed only after the walk, by a single truncation.
 */
#include "kit/media/assets/MovieSalvage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "kit/platform/FileDescriptor.h"

namespace sorven {

namespace {

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

std::uint64_t bigEndian64(const unsigned char* bytes) {
    return (std::uint64_t{bigEndian32(bytes)} << 32) | bigEndian32(bytes + 4);
}

std::error_code salvageError() { return {errno, std::generic_category()}; }

}  // namespace

Result<std::uint64_t> keepWholeMovieFragments(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting on a special file, which the S_ISREG test then turns
    // away.
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file) return salvageError();
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return salvageError();
    if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    const auto size = static_cast<std::uint64_t>(info.st_size);

    std::uint64_t offset = 0;
    // Where a reader can stop: after the header, then after each fragment.
    std::uint64_t keep = 0;
    bool hasType = false, hasHeader = false, fragmentOpen = false;
    bool whole = true;
    while (offset < size) {
        std::array<unsigned char, 16> head{};
        const auto got = ::pread(file.get(), head.data(), head.size(), static_cast<off_t>(offset));
        if (got < 0) return salvageError();
        if (got < 8) {
            whole = false;
            break;
        }
        std::uint64_t length = bigEndian32(head.data());
        // A length of 1 means the real one is 64 bits wide and follows the type, hence the 16
        // bytes read.
        if (length == 1) {
            if (got < 16) {
                whole = false;
                break;
            }
            length = bigEndian64(head.data() + 8);
        }
        // Zero ("to the end of the file") is what an unfinished movie's data
        // box says; a box that ends past the file was cut short.
        if (length < 8 || length > size - offset) {
            whole = false;
            break;
        }
        const std::string type(reinterpret_cast<const char*>(head.data() + 4), 4);
        // The length is at least 8 and at most what is left, so the walk always advances and
        // cannot overflow or pass the end.
        offset += length;
        if (type == "ftyp") {
            hasType = true;
        } else if (type == "moov") {
            hasHeader = hasType;
            if (hasHeader) keep = offset;
        } else if (type == "moof") {
            // An index alone is not a stopping point. If the header ends at 1000, a moof at 1200
            // and its mdat at 9000, a following moof without whole data leaves `keep` at 9000.
            fragmentOpen = true;
        } else if (type == "mdat") {
            if (hasHeader && fragmentOpen) keep = offset;
            fragmentOpen = false;
        } else if (hasHeader && !fragmentOpen) {
            // Other boxes between fragments are kept; one between a moof and its mdat must wait
            // for the data.
            keep = offset;
        }
    }
    if (whole && !fragmentOpen) return size;
    if (!hasHeader) return std::uint64_t{0};
    if (keep < size && ::ftruncate(file.get(), static_cast<off_t>(keep)) != 0) return salvageError();
    return keep;
}

}  // namespace sorven
