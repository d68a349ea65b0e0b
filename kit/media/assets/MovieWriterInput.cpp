#include "kit/media/assets/MovieWriterInput.h"

#include "kit/media/assets/MovieWriterEngine.h"
#include "kit/platform/Mutex.h"

namespace sorven {

using movie_writer_detail::WriterEngine;

MovieWriterInput::MovieWriterInput(Settings settings) : settings_(std::move(settings)) {}

int MovieWriterInput::queueCapacity() const {
    // A real-time picture waits at most a few frame times. Real-time sound
    // waits behind those pictures on the writer's thread, which a loaded
    // machine may take a second or more to encode: its buffers are small
    // and from no pool, so seconds of them may wait rather than be lost.
    // An offline source keeps the encoder busy.
    if (isVideo()) return realTime_ ? 3 : 8;
    return realTime_ ? 1000 : 64;
}

void MovieWriterInput::attach(std::shared_ptr<WriterEngine> engine, int track) {
    MutexLock lock(mutex_);
    engine_ = std::move(engine);
    track_ = track;
}

bool MovieWriterInput::isReadyForMoreMediaData() const {
    std::shared_ptr<WriterEngine> engine;
    {
        MutexLock lock(mutex_);
        engine = engine_;
    }
    return engine && !finished_ && engine->state() == WriterEngine::State::writing && pending_ < queueCapacity();
}

bool MovieWriterInput::append(const SampleBuffer& sample) {
    std::shared_ptr<WriterEngine> engine;
    int track;
    {
        MutexLock lock(mutex_);
        engine = engine_;
        track = track_;
    }
    if (!engine || finished_) return false;
    if (pending_.fetch_add(1) >= queueCapacity()) {
        --pending_;
        return false;
    }
    if (!engine->enqueue(track, sample, shared_from_this())) {
        --pending_;
        return false;
    }
    ++appended_;
    return true;
}

void MovieWriterInput::sampleDone() {
    --pending_;
    scheduleRequest();
}

void MovieWriterInput::markAsFinished() {
    if (finished_.exchange(true)) return;
    std::shared_ptr<WriterEngine> engine;
    int track;
    {
        MutexLock lock(mutex_);
        engine = engine_;
        track = track_;
        requestBlock_ = nullptr;
    }
    if (engine) engine->finishTrack(track);
}

void MovieWriterInput::requestMediaDataWhenReady(Executor& executor, std::function<void()> block) {
    {
        MutexLock lock(mutex_);
        requestExecutor_ = &executor;
        requestBlock_ = std::move(block);
    }
    scheduleRequest();
}

void MovieWriterInput::scheduleRequest() {
    MutexLock lock(mutex_);
    if (!requestBlock_ || finished_ || requestScheduled_.exchange(true)) return;
    requestExecutor_->post([self = shared_from_this(), block = requestBlock_] {
        self->requestScheduled_ = false;
        if (!self->isReadyForMoreMediaData()) return;
        const auto appendedBefore = self->appended_.load();
        block();
        // A block that appended and left room without finishing is asked
        // again. One that appended nothing waits on something of its own
        // (an export's picture being read or composed): asked again at once
        // it would only spin on the executor until then, taking a core from
        // the work it waits for. It is asked again when a queued sample is
        // done, and appends by itself when what it waits for arrives.
        if (self->appended_.load() != appendedBefore && self->isReadyForMoreMediaData()) self->scheduleRequest();
    });
}

}  // namespace sorven
