/*
 * Captures NV12 video from a PipeWire node and turns each dequeued buffer into a receipt holding
 * its arrival time and the number decoded from its luma plane. `start` builds the loop, then the
 * stream, and sets the loop running last. From then on PipeWire's thread first stores the
 * negotiated size through `onParamChanged`, and `process` needs that size to read a picture. The
 * mutex guards only `receipts_`, the one thing shared with the threads that poll for results.
 * `keepPictures` sets a folder that the loop thread reads without a lock, so it has to come before
 * `start`.
 */
#include "LiveEndToEndBenchClient.h"

#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <time.h>

#include <cstring>
#include <fstream>

#include "tools/phone-sim/FrameNumberCode.h"

namespace sorven::bench {

LiveEndToEndBenchClient::LiveEndToEndBenchClient(std::string target) : target_(std::move(target)) {
    // Paired with the `pw_deinit` that ends the destructor.
    pw_init(nullptr, nullptr);
    // A 30-minute run at 30 pictures a second, with room to spare.
    receipts_.reserve(120'000);
}

LiveEndToEndBenchClient::~LiveEndToEndBenchClient() {
    // The loop stops first so that no callback can run while the stream is torn down. The stream
    // goes before the loop it was made on, and the null checks let this run after a `start` that
    // failed halfway.
    if (loop_) pw_thread_loop_stop(loop_);
    if (stream_) {
        spa_hook_remove(&listener_);
        pw_stream_destroy(stream_);
    }
    if (loop_) pw_thread_loop_destroy(loop_);
    pw_deinit();
}

bool LiveEndToEndBenchClient::start(std::string& error) {
    loop_ = pw_thread_loop_new("e2e-client", nullptr);
    if (!loop_) {
        error = "could not make a PipeWire loop";
        return false;
    }
    // Static because the stream keeps a pointer to this table rather than a copy, so it must
    // outlive `start`.
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.process = &LiveEndToEndBenchClient::onProcess;
        e.param_changed = &LiveEndToEndBenchClient::onParamChanged;
        return e;
    }();
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
                          PW_KEY_TARGET_OBJECT, target_.c_str(), nullptr);
    // The stream takes ownership of `props`, so they are not freed here. `this` comes back as
    // `data` in both callbacks, so the object must stay at one address while the stream lives.
    stream_ = pw_stream_new_simple(pw_thread_loop_get_loop(loop_), "sorven-e2e-client", props, &events, this);
    if (!stream_) {
        error = "could not make the PipeWire stream";
        return false;
    }
    // The pod is built inside this stack buffer and `params[0]` points into it, so it must stay in
    // scope until `pw_stream_connect` returns.
    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_rectangle smallest = SPA_RECTANGLE(64, 64), defaultSize = SPA_RECTANGLE(1920, 1080),
                        largest = SPA_RECTANGLE(3840, 2160);
    const spa_fraction noRate = SPA_FRACTION(0, 1), defaultRate = SPA_FRACTION(30, 1), fastest = SPA_FRACTION(120, 1);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_Id(SPA_VIDEO_FORMAT_NV12), SPA_FORMAT_VIDEO_size,
        SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &smallest, &largest), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &noRate, &fastest)));
    // Without `PW_STREAM_FLAG_RT_PROCESS`, `process` is called on the thread loop, as
    // `param_changed` is, so `width_` and `height_` need no lock. `MAP_BUFFERS` is what lets
    // `process` read the pixels through `plane.data`.
    const int result = pw_stream_connect(
        stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    if (result < 0) {
        error = std::string("could not connect the stream: ") + std::strerror(-result);
        return false;
    }
    if (pw_thread_loop_start(loop_) < 0) {
        error = "could not start the PipeWire loop";
        return false;
    }
    return true;
}

void LiveEndToEndBenchClient::onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    // Other parameters are ignored, and so is a null one, which PipeWire sends when the format is
    // cleared.
    if (id != SPA_PARAM_Format || !param) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    auto* self = static_cast<LiveEndToEndBenchClient*>(data);
    self->width_ = static_cast<int>(info.size.width);
    self->height_ = static_cast<int>(info.size.height);
}

void LiveEndToEndBenchClient::onProcess(void* data) { static_cast<LiveEndToEndBenchClient*>(data)->process(); }

void LiveEndToEndBenchClient::process() {
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
    if (!buffer) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The time is taken before decoding, so the cost of reading the code or writing a picture is
    // not counted in it. The number starts at -1 and stays so unless a code is read.
    Receipt receipt{static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec, -1};
    const spa_data& plane = buffer->buffer->datas[0];
    const auto stride = static_cast<std::ptrdiff_t>(plane.chunk->stride > 0 ? plane.chunk->stride : width_);
    // The rows are read only when the chunk is at least as long as the luma plane: 1920x1080 with
    // a stride of 1920 needs 2,073,600 bytes. A buffer that fails the test still gets a receipt,
    // with -1.
    if (plane.data && width_ > 0 && height_ > 0 && static_cast<std::ptrdiff_t>(plane.chunk->size) >= stride * height_) {
        const auto* luma = static_cast<const std::uint8_t*>(plane.data) + plane.chunk->offset;
        // A few pictures are enough to see the damage, and the writes stay
        // off all but a handful of the loop's cycles.
        constexpr int unreadableKept = 5;
        if (const auto number = tools::FrameNumberCode::read(luma, stride, width_, height_)) {
            receipt.number = *number;
            if (!numberedKept_) keep("numbered", luma, stride);
            numberedKept_ = true;
        } else if (unreadableKept_ < unreadableKept) {
            keep("unreadable-" + std::to_string(unreadableKept_++), luma, stride);
        }
    }
    pw_stream_queue_buffer(stream_, buffer);
    // Locked only for the append, so a reader copying receipts never holds up the decoding itself.
    std::lock_guard lock(mutex_);
    receipts_.push_back(receipt);
}

void LiveEndToEndBenchClient::keep(const std::string& name, const std::uint8_t* luma, std::ptrdiff_t stride) const {
    if (folder_.empty()) return;
    std::ofstream file(folder_ / (name + ".pgm"), std::ios::binary);
    file << "P5\n" << width_ << " " << height_ << "\n255\n";
    // Rows are written one by one, `width_` bytes each, to leave out the padding when the stride
    // is wider than the picture.
    for (int y = 0; y < height_; ++y) file.write(reinterpret_cast<const char*>(luma + y * stride), width_);
}

std::vector<LiveEndToEndBenchClient::Receipt> LiveEndToEndBenchClient::receiptsFrom(std::size_t from) const {
    std::lock_guard lock(mutex_);
    // Keeps the begin iterator in range when nothing new has come. With 300 receipts, 290 returns
    // the last ten and 300 returns none.
    if (from >= receipts_.size()) return {};
    return {receipts_.begin() + static_cast<std::ptrdiff_t>(from), receipts_.end()};
}

std::size_t LiveEndToEndBenchClient::receiptCount() const {
    std::lock_guard lock(mutex_);
    return receipts_.size();
}

}  // namespace sorven::bench
