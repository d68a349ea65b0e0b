// Writes a movie file (QuickTime or MPEG-4) from video and sound inputs:
// HEVC or H.264 pictures fitted into the output size, AAC sound. The
// recorders write each live source with one; the exporters write a clip.
//
//     auto writer = MovieWriter::create(path, MovieFileType::quickTimeMovie);
//     (*writer)->add(video); (*writer)->add(audio);
//     (*writer)->startWriting();                 // status writing (1)
//                                                // (beginWriting: without waiting for the encoders)
//     (*writer)->startSession(firstTime);        // source time of movie time 0
//     video->append(sample) ...                  // from any thread, never waits
//     (*writer)->finishWriting([] { ... });      // on the writer's thread
//
// Encoding and muxing run on the writer's own thread
// ("co.sorven.MovieWriter.<UUID>"); a failure there (an encoder error, a
// full disk) turns the status to failed with the error kept in `error`.
// Thread-safe: every member may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "kit/media/MediaTime.h"
#include "kit/media/assets/MovieWriterInput.h"
#include "kit/media/assets/MovieWriterSettings.h"
#include "kit/platform/Result.h"

namespace sorven {

class MovieWriter {
public:
    // The numbers are those logs and callers compare: writing is 1.
    enum class Status { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };

    // Touches no file. Fails with std::errc::file_exists when something lies
    // at the path already (a movie is never written over another file), and
    // with an FFmpeg error when the container cannot be made.
    static Result<std::shared_ptr<MovieWriter>> create(const std::filesystem::path& url, MovieFileType fileType);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    const std::filesystem::path& outputURL() const { return url_; }

    // Before writing starts: writes the movie as a header without an index
    // followed by self-contained fragments of at most `duration` (each
    // begun at a key frame when one comes sooner), so that a writer killed
    // at any moment leaves every fragment written before it readable. The
    // packets are held until their fragment is written: no frame is copied.
    void setFragmentDuration(std::chrono::microseconds duration);

    // An input can be added once, to one writer, before writing starts.
    bool canAdd(const std::shared_ptr<MovieWriterInput>& input) const;
    void add(std::shared_ptr<MovieWriterInput> input);

    // Opens the encoders and the file and writes the header; waits for the
    // writer's thread. False, with the status failed and `error` set, when
    // any of it fails (or when called twice).
    bool startWriting();
    // As `startWriting`, but waits only for the file to open: the encoders
    // open and the header is written on the writer's thread, ahead of every
    // sample, so a live source hands its samples over from now on rather
    // than from whenever a busy machine has opened the encoders (seconds
    // for a 1080p HEVC encoder on a loaded machine). False, with the status
    // failed, when the file cannot be opened; encoders that cannot open turn
    // the status to failed later, with `error` set.
    bool beginWriting();
    // The source time that becomes the movie's time zero; samples are
    // accepted from here on. Once, after startWriting.
    void startSession(MediaTime sourceTime);
    // Writes what is queued, closes the file and calls `completion` once on
    // the writer's thread, with the status completed, or failed with
    // `error` set when any of it (the last packets, the index, the closing
    // flush) could not be written.
    void finishWriting(std::function<void()> completion);
    // Stops writing at once; the file is left as it is.
    void cancelWriting();

    Status status() const;
    std::error_code error() const;

    // Pictures that could not keep their own times: the movie holds at most
    // one picture per frame of its video input's expected rate (readers put
    // pictures on those frames, and two on one repeat a time), so a picture
    // whose frame was taken moved to the next one, or was dropped when that
    // lay a whole frame or more after its time. The finished movie logs them.
    struct RetimedPictures {
        std::int64_t moved = 0;
        std::int64_t dropped = 0;
    };
    RetimedPictures retimedPictures() const;

    // "<MovieWriter /path status 1>" for logs.
    std::string description() const;

private:
    MovieWriter(std::filesystem::path url, std::shared_ptr<movie_writer_detail::WriterEngine> engine);

    const std::filesystem::path url_;
    std::shared_ptr<movie_writer_detail::WriterEngine> engine_;
};

}  // namespace sorven
