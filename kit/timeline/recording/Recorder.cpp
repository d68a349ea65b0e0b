#include "kit/timeline/recording/Recorder.h"

#include <fcntl.h>
#include <stdio.h>

#include <cstdio>
#include <iostream>

#include "kit/core/Log.h"
#include "kit/core/helpers/FileHelpers.h"
#include "kit/core/settings/PersistentSettings.h"
#include "kit/media/PictureLoss.h"
#include "kit/media/assets/MovieWriter.h"
#include "kit/platform/Check.h"
#include "kit/scenes/library/MediaLibrary.h"

namespace sorven {

namespace {

class RecorderErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "recorder"; }
    std::string message(int) const override { return "The recording stopped early; its file was kept aside."; }
};

std::string describe(const std::error_code& error) { return error ? error.message() : "nil"; }

// Moves the finished movie in one step, never over a file already there.
// Across file systems (a library on another disk) it copies and removes.
std::error_code moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    std::error_code error(errno, std::generic_category());
    if (error != std::errc::cross_device_link) return error;
    error.clear();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, error);
    if (!error) std::filesystem::remove(from, error);
    return error;
}

}  // namespace

const std::error_category& recorderErrorCategory() {
    static const RecorderErrorCategory category;
    return category;
}

std::shared_ptr<Recorder> Recorder::make(std::filesystem::path destination) {
    return make(std::move(destination), Options());
}

std::shared_ptr<Recorder> Recorder::make(std::filesystem::path destination, Options options) {
    return std::make_shared<Recorder>(Passkey(), std::move(destination), std::move(options));
}

Recorder::Recorder(Passkey, std::filesystem::path destination, Options options)
    : destinationFilePathURL_(std::move(destination)),
      options_(std::move(options)),
      recordingQueue_(DispatchQueue::uniqueLabel("co.sorven.Recorder")) {}

std::int64_t Recorder::averageBitRate(std::optional<Bitrate> bitrate) {
    return static_cast<std::int64_t>(bitrateInMegabits(bitrate.value_or(Bitrate::medium)) * 1024 * 1024);
}

std::int64_t Recorder::selectedAverageBitRate() {
    return averageBitRate(PersistentSettings::selectedBitrate().wrappedValue());
}

bool Recorder::PictureCounts::degraded() const {
    return PictureLoss::isDegraded(static_cast<double>(written), static_cast<double>(offered));
}

std::optional<std::filesystem::path> Recorder::temporaryFilePathURL() const {
    SORVEN_DCHECK_RUN_ON(recordingQueue_);
    return temporaryFilePathURL_;
}

bool Recorder::isRecording() const {
    SORVEN_DCHECK_RUN_ON(recordingQueue_);
    return isRecording_;
}

std::error_code Recorder::lastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

void Recorder::setLastError(std::error_code error) {
    std::lock_guard lock(errorMutex_);
    lastError_ = error;
}

void Recorder::startRecording() {
    SORVEN_DCHECK(!recordingQueue_.isCurrent());
    recordingQueue_.sync([this] { start(); });
}

void Recorder::stopRecording(Completion completion) {
    SORVEN_DCHECK(!recordingQueue_.isCurrent());
    recordingQueue_.sync([this, &completion] { stop(std::move(completion)); });
}

void Recorder::start() {
    if (recordingStatus_.get() == Status::started) return;
    setLastError({});
    temporaryFilePathURL_ = options_.temporaryFile
                                ? options_.temporaryFile()
                                : MediaLibrary::shared()->temporaryFilePathURL(SorvenFileType::video);
    std::cout << ">>>> Starting recording to temp:" << fileURLString(*temporaryFilePathURL_) << std::endl;

    auto created = MovieWriter::create(*temporaryFilePathURL_, MovieFileType::quickTimeMovie);
    if (!created) {
        setLastError(created.error());
        Log::error("Failed to create AVAssetWriter");
        return;
    }
    auto writer = *created;

    MovieVideoSettings video;
    video.codec = MovieVideoCodec::hevc;
    video.width = 1920;
    video.height = 1080;
    video.averageBitRate = options_.averageBitRate ? options_.averageBitRate() : selectedAverageBitRate();
    auto videoInput = std::make_shared<MovieWriterInput>(video);
    videoInput->setExpectsMediaDataInRealTime(true);
    if (writer->canAdd(videoInput))
        writer->add(videoInput);
    else
        Log::error("Failed to add asset writer video input");
    assetWriterVideoInput_ = videoInput;

    auto audioInput = std::make_shared<MovieWriterInput>(MovieAudioSettings{2, 44100});
    audioInput->setExpectsMediaDataInRealTime(true);
    if (writer->canAdd(audioInput))
        writer->add(audioInput);
    else
        Log::error("Failed to add asset writer audio input");
    assetWriterAudioInput_ = audioInput;

    if (writer->startWriting()) {
        assetWriter_ = writer;
        recordingStatus_.set(Status::started);
        isRecording_ = true;
        startedSession_ = false;
        offered_ = 0;
        written_ = 0;
        std::cout << ">>>> Recording fully started for " << fileURLString(destinationFilePathURL_) << std::endl;
    } else {
        Log::error("Asset writer failed to start with error: " + describe(writer->error()) +
                   "\ntemporaryFilePathURL: " + fileURLString(*temporaryFilePathURL_) +
                   "\ndestinationFilePathURL: " + fileURLString(destinationFilePathURL_));
        // A writer that gives no reason still failed.
        setLastError(writer->error() ? writer->error() : std::make_error_code(std::errc::io_error));
        recordingStatus_.set(Status::failed);
    }
}

void Recorder::enqueueVideo(const SampleBuffer& sample) {
    SORVEN_DCHECK_RUN_ON(recordingQueue_);
    const bool dataReady = sample.imageBuffer() || sample.dataBuffer();
    if (!isRecording_ || !dataReady) return;
    if (!startedSession_) {
        const MediaTime time = sample.presentationTimeStamp();
        // A frame from before the recording's start belongs to no clip.
        if (options_.sessionStartTime && time < *options_.sessionStartTime) return;
        if (assetWriter_) assetWriter_->startSession(options_.sessionStartTime.value_or(time));
        currentRecordingStartTime_.set(time);
        startedSession_ = true;
    }
    ++offered_;
    if (!assetWriter_ || assetWriter_->status() != MovieWriter::Status::writing) {
        if (!lastError()) {
            const auto error = assetWriter_ ? assetWriter_->error() : std::error_code();
            setLastError(error ? error : make_error_code(RecorderError::writerFailed));
        }
        recordingStatus_.set(Status::failed);
        logUnexpectedWriter();
        return;
    }
    // Never waited for: a picture the writer cannot take now is dropped,
    // and counted, so a recording that lost many is not taken for a good one.
    if (assetWriterVideoInput_->isReadyForMoreMediaData() && assetWriterVideoInput_->append(sample)) ++written_;
}

void Recorder::logUnexpectedWriter() {
    const int status = assetWriter_ ? static_cast<int>(assetWriter_->status()) : -99;
    const auto start = currentRecordingStartTime_.get();
    const auto clock = options_.clock
                           ? options_.clock
                           : std::shared_ptr<const Clock>(std::shared_ptr<const Clock>{}, &HostClock::shared());
    const double after = start ? (MediaTime::fromInstant(clock->now()) - *start).seconds() : 0.0;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", after);
    Log::error("Unexpected asset writer (" + (assetWriter_ ? assetWriter_->description() : std::string("nil")) +
               ")\nstatus: " + std::to_string(status) + "\nafter " + seconds +
               " seconds\nerror: " + describe(assetWriter_ ? assetWriter_->error() : std::error_code()));
}

void Recorder::enqueueAudio(const SampleBuffer& sample) {
    SORVEN_DCHECK_RUN_ON(recordingQueue_);
    const bool dataReady = sample.imageBuffer() || sample.dataBuffer();
    if (!isRecording_ || !startedSession_ || !dataReady || !assetWriter_ ||
        assetWriter_->status() != MovieWriter::Status::writing || !assetWriterAudioInput_ ||
        !assetWriterAudioInput_->isReadyForMoreMediaData())
        return;
    assetWriterAudioInput_->append(sample);
}

void Recorder::stop(Completion completion) {
    if (!isRecording_) return;
    currentRecordingStartTime_.set(std::nullopt);
    startedSession_ = false;
    isRecording_ = false;
    if (const auto counts = pictureCounts(); counts.degraded())
        Log::warning("The recording for " + fileURLString(destinationFilePathURL_) + " dropped " +
                     std::to_string(counts.dropped()) + " of " + std::to_string(counts.offered) + " pictures");

    if (assetWriter_ && assetWriter_->status() == MovieWriter::Status::writing) {
        assetWriterVideoInput_->markAsFinished();
        assetWriterAudioInput_->markAsFinished();
        std::weak_ptr<Recorder> weak = weak_from_this();
        const auto temporary = *temporaryFilePathURL_;
        assetWriter_->finishWriting([weak, temporary, completion = std::move(completion)]() mutable {
            if (auto self = weak.lock()) self->finished(temporary, std::move(completion));
        });
        return;
    }
    const int status = assetWriter_ ? static_cast<int>(assetWriter_->status()) : -99;
    Log::error("    Asset writer had unexpected status when stopping recording: " + std::to_string(status) +
               "\n    Error " + describe(assetWriter_ ? assetWriter_->error() : std::error_code()));
    recordingStatus_.set(Status::ended);
    // The stop still completes, so the recording it belongs to can end.
    if (completion) completion(make_error_code(RecorderError::writerFailed));
}

void Recorder::finished(const std::filesystem::path& temporary, Completion completion) {
    ensureDirectoryExists(destinationFilePathURL_.parent_path());
    const std::error_code error = moveWithoutReplacing(temporary, destinationFilePathURL_);
    recordingStatus_.set(Status::ended);
    if (!error) {
        if (completion) completion(destinationFilePathURL_);
        return;
    }
    if (completion) completion(error);
    Log::error("Error moving recording to persistent path. " + error.message() + "\ntemporaryFilePathURL: " +
               fileURLString(temporary) + "\ndestinationFilePathURL: " + fileURLString(destinationFilePathURL_));
}

}  // namespace sorven
