// The stream's creation, property table, lazily made values and the
// buffer-queue hand-over. What happens while it runs is StreamOutput.cpp.
#include "plugins/camera/Stream.h"

#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/link/camera/UnixSocketNetworkConnection.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/Once.h"
#include "plugins/camera/CameraValues.h"
#include "plugins/common/FourCC.h"

namespace sorven::camera {

using plugin::fourCC;
using plugin::Property;
using plugin::PropertyTable;
using plugin::PropertyValue;
using plugin::RefPtr;

// Members are set up in the order the header declares them, so `environment_` is filled before the
// counters and the decoder read it; the moved-from parameter must not be used after that.
// `mainQueue` is dereferenced here and has to be set.
Stream::Stream(StreamEnvironment environment)
    : environment_(std::move(environment)),
      name_(Constants::conditionalConstants().cameraPluginName),
      inputFPSCounter_(*environment_.mainQueue),
      outputFPSCounter_(*environment_.mainQueue),
      decoder_(std::make_unique<HEVCDecoder>(ffmpegDecompressionSessionFactory(), *environment_.mainQueue)) {
    // Pictures arrive on the main queue, also after stop: a late one is
    // still handed to the client.
    decoderOutput_ =
        decoder_->pixelBuffer().sink(safety_.bind([this](const PixelBuffer& picture) { pictureDecoded(picture); }));
}

// `stop` comes first, while the members it uses still exist. The handler of its stop message may
// run after the stream is gone, so it touches members only through the flag of `safety_`.
Stream::~Stream() {
    stop();
    decoderOutput_.cancel();
    safety_.cancel();
}

// The pointer is borrowed, as with `clock` and `queue`: the stream keeps its own reference, and
// whoever holds on to the value must retain it.
SorvenRef* Stream::formatDescription() const {
    std::call_once(formatOnce_, [this] {
        formatDescription_ = makeFormatDescription(fourCC("420f"), width, height);
        if (!formatDescription_)
            once(SorvenOnceToken::sorven("FormatDescriptionError"),
                 [] { Log::error("CMVideoFormatDescriptionCreate Error: -1"); });
    });
    return formatDescription_.get();
}

SorvenRef* Stream::clock() const {
    std::call_once(clockOnce_, [this] { clock_ = makeClock("SorvenPlugin clock"); });
    return clock_.get();
}

// A capacity of 30 holds one second of pictures at 30 a second; `enqueueBuffer` empties the queue
// once its count reaches that.
SorvenRef* Stream::queue() const {
    std::call_once(queueOnce_, [this] { queue_ = makeBufferQueue(queueCapacity); });
    return queue_.get();
}

PropertyTable Stream::buildProperties() const {
    PropertyTable table;
    auto* format = formatDescription();
    auto* streamClock = clock();
    // Without a format or a clock the stream cannot be described: it then
    // answers no property at all.
    if (!format || !streamClock) return table;
    // Retained, not adopted: the table needs a reference of its own beside the one in
    // `formatDescription_`.
    const auto formatRef = RefPtr::retain(format);
    const double rate = framesPerSecond;
    table.add(fourCC("lnam"), Property::constant(PropertyValue::text(name_)));
    table.add(fourCC("pft "), Property::constant(PropertyValue::reference(formatRef)));
    table.add(fourCC("pfta"), Property::constant(PropertyValue::reference(makeArray({formatRef}))));
    table.add(fourCC("sdir"), Property::constant(PropertyValue::uint32(0)));
    table.add(fourCC("nfrt"), Property::constant(PropertyValue::float64(rate)));
    table.add(fourCC("nfr#"), Property::constant(PropertyValue::float64(rate)));
    table.add(fourCC("mfrt"), Property::constant(PropertyValue::float64(rate)));
    // Both ends are 30, so the range admits a single rate.
    table.add(fourCC("frrg"), Property::constant(PropertyValue::valueRange({rate, rate})));
    table.add(fourCC("pmcl"), Property::constant(PropertyValue::wrapper({streamClock})));
    return table;
}

// Success gives the caller a reference to release. A null `proc` ends the callbacks but still
// hands out the queue, so that call needs its release too.
std::int32_t Stream::copyBufferQueue(SorvenCameraQueueAlteredProc proc, void* refCon,
                                     SorvenCameraBufferQueue** outQueue) {
    if (!outQueue) return SORVEN_CAMERA_ERROR_BAD_OBJECT;
    {
        MutexLock lock(callbackMutex_);
        queueAlteredProc_ = proc;
        queueAlteredRefCon_ = proc ? refCon : nullptr;
    }
    auto* bufferQueue = queue();
    if (!bufferQueue) return SORVEN_CAMERA_ERROR_BAD_OBJECT;
    *outQueue = asBufferQueue(SorvenRetain(bufferQueue));
    return 0;
}

// Copies the pair under the lock so that `enqueueBuffer` calls the client without holding it; a
// callback that calls `copyBufferQueue` therefore does not deadlock.
std::pair<SorvenCameraQueueAlteredProc, void*> Stream::callback() const {
    MutexLock lock(callbackMutex_);
    return {queueAlteredProc_, queueAlteredRefCon_};
}

}  // namespace sorven::camera
