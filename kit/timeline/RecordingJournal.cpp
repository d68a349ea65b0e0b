/*
 * Ties a small JSON note to a movie by file name and uses an flock on the note's open descriptor
 * to tell a recording still being written from an abandoned one. The writing side creates, locks
 * and fills the note and returns the descriptor; the reading side takes the same lock before it
 * parses and passes it on in Held. The move at the end shares no state with the notes.
 */
#include "kit/timeline/RecordingJournal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "kit/timeline/NewFile.h"

namespace sorven {

namespace {

// Reads errno, so it has to run before another call can change it; create takes the error first
// and unlinks the note afterwards.
std::error_code journalError() { return {errno, std::generic_category()}; }

}  // namespace

std::optional<std::filesystem::path> RecordingJournal::movieFor(const std::filesystem::path& journal) {
    const std::string name = journal.filename().string();
    // A bare ".recording" is refused too, as it would leave an empty movie name; "a.mov.recording"
    // gives "a.mov" in the same folder.
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    return journal.parent_path() / name.substr(0, name.size() - suffix.size());
}

Result<std::unique_ptr<FileDescriptor>> RecordingJournal::create(const std::filesystem::path& movie) const {
    const auto path = pathFor(movie);
    auto file = std::make_unique<FileDescriptor>(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!*file) return journalError();
    if (::flock(file->get(), LOCK_EX | LOCK_NB) != 0) {
        const auto error = journalError();
        ::unlink(path.c_str());
        return error;
    }
    const std::string text = nlohmann::json{{"destination", destination.string()}, {"source", sourceID}}.dump() + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const auto n = ::write(file->get(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write may take only part of the text, so the loop goes on from written; a return of 0
        // sets no errno, hence the fixed error.
        if (n <= 0) {
            const auto error = n < 0 ? journalError() : std::make_error_code(std::errc::no_space_on_device);
            ::unlink(path.c_str());
            return error;
        }
        written += static_cast<std::size_t>(n);
    }
    // The note must outlast a power loss as the fragments do.
    ::fdatasync(file->get());
    return file;
}

Result<std::optional<RecordingJournal::Held>> RecordingJournal::openUnheld(const std::filesystem::path& journal) {
    // O_NONBLOCK keeps the open from waiting on a pipe with no writer; the type check below then
    // refuses it.
    auto file =
        std::make_unique<FileDescriptor>(::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!*file) return journalError();
    struct stat info {};
    if (::fstat(file->get(), &info) != 0) return journalError();
    if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(maximumBytes))
        return std::make_error_code(std::errc::invalid_argument);
    if (::flock(file->get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::optional<Held>();
        return journalError();
    }
    std::string text(maximumBytes, '\0');
    const auto n = ::pread(file->get(), text.data(), text.size(), 0);
    if (n < 0) return journalError();
    text.resize(static_cast<std::size_t>(n));
    // Exceptions are off: a malformed or empty note comes back as a discarded value and ends as
    // invalid_argument.
    const auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object() || !value.contains("destination") ||
        !value["destination"].is_string())
        return std::make_error_code(std::errc::invalid_argument);
    Held held;
    held.journal.destination = value["destination"].get<std::string>();
    if (value.contains("source") && value["source"].is_string())
        held.journal.sourceID = value["source"].get<std::string>();
    held.lock = std::move(file);
    return std::optional<Held>(std::move(held));
}

std::error_code moveMovieWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    std::error_code error(errno, std::generic_category());
    // Just a move between file systems goes on to the copy; a taken name (EEXIST) is returned with
    // both files untouched.
    if (error != std::errc::cross_device_link) return error;
    // A copy that fails part-way (a full disk) leaves nothing under the name.
    if ((error = copyToNewFile(from, to))) return error;
    // The movie is whole where it goes now; one left behind as well is only
    // a copy too many.
    std::error_code ignored;
    std::filesystem::remove(from, ignored);
    return {};
}

}  // namespace sorven
