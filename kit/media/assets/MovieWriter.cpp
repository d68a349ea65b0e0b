/*
 * Public face of the movie writer: it checks the path and the inputs, then forwards the work to a
 * shared `WriterEngine`. `create` prepares the engine's container before a writer exists, `add`
 * ties inputs to engine tracks, and the remaining calls pass straight through. State and errors
 * are read from the engine, so no copy here can go stale.
 */
#include "kit/media/assets/MovieWriter.h"

#include "kit/media/assets/FFmpegError.h"
#include "kit/media/assets/MovieWriterEngine.h"
#include "kit/platform/Mutex.h"

namespace sorven {

using movie_writer_detail::WriterEngine;

Result<std::shared_ptr<MovieWriter>> MovieWriter::create(const std::filesystem::path& url, MovieFileType fileType) {
    std::error_code error;
    // `symlink_status` looks at the link itself, so even a link whose target is gone counts as
    // something at the path.
    if (std::filesystem::symlink_status(url, error).type() != std::filesystem::file_type::not_found && !error)
        return std::make_error_code(std::errc::file_exists);
    auto engine = std::make_shared<WriterEngine>(url, fileType);
    if (int result = engine->prepare(); result < 0) return ffmpegError(result);
    // The constructor is private, which rules out `make_shared` here.
    return std::shared_ptr<MovieWriter>(new MovieWriter(url, std::move(engine)));
}

MovieWriter::MovieWriter(std::filesystem::path url, std::shared_ptr<WriterEngine> engine)
    : url_(std::move(url)), engine_(std::move(engine)) {}

MovieWriter::~MovieWriter() = default;

bool MovieWriter::canAdd(const std::shared_ptr<MovieWriterInput>& input) const {
    if (!input || engine_->hasStarted()) return false;
    // The input's `engine_` is read under the input's own mutex; once set, it marks the input as
    // taken.
    MutexLock lock(input->mutex_);
    return !input->engine_;
}

void MovieWriter::add(std::shared_ptr<MovieWriterInput> input) {
    // An input that is null, taken or too late is ignored without an error; callers who need to
    // know ask `canAdd` first.
    if (!canAdd(input)) return;
    const int track = engine_->addTrack(input);
    input->attach(engine_, track);
}

void MovieWriter::setFragmentDuration(std::chrono::microseconds duration) { engine_->setFragmentDuration(duration); }

bool MovieWriter::startWriting() { return engine_->startWriting(); }

bool MovieWriter::beginWriting() { return engine_->beginWriting(); }

void MovieWriter::startSession(MediaTime sourceTime) { engine_->startSession(sourceTime); }

void MovieWriter::finishWriting(std::function<void()> completion) { engine_->finish(std::move(completion)); }

void MovieWriter::cancelWriting() { engine_->cancel(); }

// The cast relies on both enums keeping the same numbers, such as 3 for failed; change them
// together.
MovieWriter::Status MovieWriter::status() const { return static_cast<Status>(engine_->state()); }

std::error_code MovieWriter::error() const { return engine_->error(); }

MovieWriter::RetimedPictures MovieWriter::retimedPictures() const {
    // The two counters are loaded one after the other, so during writing they may not belong to
    // the same instant.
    const auto& retimed = engine_->retimedPictures();
    return {retimed.moved.load(), retimed.dropped.load()};
}

std::string MovieWriter::description() const {
    return "<MovieWriter " + url_.string() + " status " + std::to_string(static_cast<int>(status())) + ">";
}

}  // namespace sorven
