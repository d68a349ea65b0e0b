// The inside of a movie writer (internal): the container and the track
// encoders, owned by the writer's thread, and the status everyone reads.
// Inputs queue their samples here; the writer's thread encodes them in
// order and writes the packets.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "kit/media/MediaTime.h"
#include "kit/media/SampleBuffer.h"
#include "kit/media/assets/MovieTrackEncoder.h"
#include "kit/media/assets/MovieWriterSettings.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/ThreadQueue.h"

namespace sorven {
class MovieWriterInput;
}

namespace sorven::movie_writer_detail {

class WriterEngine : public std::enable_shared_from_this<WriterEngine> {
public:
    enum class State { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };

    WriterEngine(std::filesystem::path url, MovieFileType fileType);
    ~WriterEngine();

    // Allocates the container; an FFmpeg status.
    int prepare();
    bool hasStarted() const { return state() != State::unknown || addingClosed_; }
    int addTrack(const std::shared_ptr<MovieWriterInput>& input);
    // Before writing starts; zero writes an ordinary movie with its index last.
    void setFragmentDuration(std::chrono::microseconds duration) { fragmentDuration_ = duration; }

    bool startWriting();
    // The file now; the encoders and the header next on the writer's thread.
    bool beginWriting();
    void startSession(MediaTime sourceTime);
    std::optional<MediaTime> sessionStart() const;
    // Queues one sample of a track; false when not writing or no session.
    bool enqueue(int track, const SampleBuffer& sample, const std::shared_ptr<MovieWriterInput>& input);
    void finishTrack(int track);
    void finish(std::function<void()> completion);
    void cancel();

    State state() const { return static_cast<State>(state_.load()); }
    std::error_code error() const;
    const RetimedPictures& retimedPictures() const { return retimed_; }

private:
    struct Track {
        std::weak_ptr<MovieWriterInput> input;
        std::unique_ptr<TrackEncoder> encoder;
        bool realTime = false;
        bool finished = false;
    };

    // On the writer's thread; the header last.
    int openEncoders();
    int openFile();
    int writeHeader();
    void encode(int track, const SampleBuffer& sample);
    int finishTrackOnQueue(Track& track);
    int writePacket(AVPacket& packet, const AVCodecContext& encoder, AVStream* stream);
    void fail(int status);
    void logRetimedPictures() const;
    // The status of the closing flush (a full disk can show only there).
    int closeFile();

    const std::filesystem::path url_;
    const MovieFileType fileType_;
    ThreadQueue queue_;
    std::atomic<int> state_{0};
    bool addingClosed_ = false;
    std::chrono::microseconds fragmentDuration_{0};
    RetimedPictures retimed_;
    mutable Mutex mutex_;
    std::error_code error_ SORVEN_GUARDED_BY(mutex_);
    std::optional<MediaTime> sessionStart_ SORVEN_GUARDED_BY(mutex_);
    // Changed before writing starts, then read on the writer's thread only.
    std::vector<Track> tracks_;
    AVFormatContext* format_ = nullptr;
};

}  // namespace sorven::movie_writer_detail
