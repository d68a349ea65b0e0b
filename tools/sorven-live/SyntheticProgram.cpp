/*
 * Feeds a broadcaster with generated pictures and sound from two threads. The picture thread
 * sleeps until the next slot of a fixed grid, paints a new picture and hands it over, counting
 * slots due and pictures made; the tone thread appends a sine in short buffers. stop() notes the
 * time, lowers running_ and joins both, so the counts are to be read after it.
 */
#include "tools/sorven-live/SyntheticProgram.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "kit/live/broadcast/ProgramPictureHandOff.h"

namespace sorven::live_tool {
namespace {

constexpr int width = 1920, height = 1080, frameRate = 30;
constexpr int sampleRate = 48000, samplesPerBuffer = 480;

MediaTime now() { return MediaTime::fromInstant(HostClock::shared().now()); }

void paint(const PixelBuffer& picture, int frame) {
    std::uint8_t* luma = picture.mutableBaseAddress(0);
    const std::size_t stride = picture.bytesPerRow(0);
    // A bar sweeping across a gradient: motion the encoder has to follow.
    const int bar = (frame * 16) % width;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = luma + y * stride;
        for (int x = 0; x < width; ++x) row[x] = static_cast<std::uint8_t>((x / 8 + y / 8) & 0xFF);
        // At frame 119 the bar starts at 1904 with 16 pixels left, so its width is cut to stay
        // inside the row; frame 120 starts again at 0.
        std::fill_n(row + bar, std::min(64, width - bar), 235);
    }
    std::uint8_t* chroma = picture.mutableBaseAddress(1);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width; x += 2) {
            chroma[y * picture.bytesPerRow(1) + x] = static_cast<std::uint8_t>(64 + (frame % 128));
            chroma[y * picture.bytesPerRow(1) + x + 1] = static_cast<std::uint8_t>(192 - (frame % 128));
        }
}

}  // namespace

// The threads start in the initializer list, so the fields they use must stay declared before them
// in the class. The broadcaster must outlive this object.
SyntheticProgram::SyntheticProgram(Broadcaster& broadcaster)
    : broadcaster_(broadcaster), pictures_([this] { runPictures(); }), tone_([this] { runTone(); }) {}

SyntheticProgram::~SyntheticProgram() { stop(); }

void SyntheticProgram::stop() {
    if (running_) {
        // Stored before running_ falls, because the picture thread reads it once it sees the stop.
        // The exchange succeeds only while the value is 0, so the first stop time stands.
        auto expected = std::chrono::steady_clock::rep{0};
        stoppedAt_.compare_exchange_strong(expected, std::chrono::steady_clock::now().time_since_epoch().count());
    }
    running_ = false;
    if (pictures_.joinable()) pictures_.join();
    if (tone_.joinable()) tone_.join();
}

void SyntheticProgram::runPictures() {
    const auto start = start_;
    const auto period = std::chrono::microseconds(1'000'000 / frameRate);
    auto slotNow = [&] { return static_cast<std::int64_t>((std::chrono::steady_clock::now() - start) / period); };
    for (std::int64_t frame = 0; running_;) {
        std::this_thread::sleep_until(start + frame * period);
        if (!running_) break;
        // The slots that passed while this thread could not run are lost,
        // as a camera's pictures would be.
        frame = std::max(frame, slotNow());
        // A thread that wakes 250 ms after the start gets slot 250000 / 33333 = 7 and sets 8 due,
        // even if its last picture was slot 2.
        due_ = frame + 1;
        // A fresh picture each time: the stream may still hold the last.
        auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, width, height);
        if (!picture) return;
        paint(*picture, static_cast<int>(frame));
        appendProgramPicture(
            SampleBuffer::wrap(*picture, {MediaTime::make(1, frameRate), now(), MediaTime::invalidTime()}),
            broadcaster_);
        ++made_;
        ++frame;
    }
    // Slots up to the stop count as due too, but not those that passed
    // before this thread saw it.
    const std::chrono::steady_clock::time_point stoppedAt{std::chrono::steady_clock::duration(stoppedAt_.load())};
    // Slot 0 falls at time zero, so whole periods can be one short: a stop at 100 ms gives 3,
    // though slots 0 to 3 may have been made. Hence made_ is the lower bound.
    due_ = std::max(made_.load(), static_cast<std::int64_t>((stoppedAt - start) / period));
}

void SyntheticProgram::runTone() {
    const auto format = FormatDescription::makeAudio(AudioStreamDescription::float32(sampleRate, 1, true));
    if (!format) return;
    const auto start = std::chrono::steady_clock::now();
    // Unlike the pictures, no buffer is skipped: a late thread makes the missed 10 ms buffers back
    // to back, and counting samples in first keeps the sine continuous.
    for (std::int64_t first = 0; running_; first += samplesPerBuffer) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(first * 1'000'000 / sampleRate));
        std::vector<std::uint8_t> bytes(samplesPerBuffer * sizeof(float));
        auto* samples = reinterpret_cast<float*>(bytes.data());
        for (int i = 0; i < samplesPerBuffer; ++i)
            samples[i] = 0.25f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 *
                                                             static_cast<double>(first + i) / sampleRate));
        auto audio = SampleBuffer::make(BlockBuffer(ByteBuffer(std::move(bytes))), *format, samplesPerBuffer,
                                        {{MediaTime::make(1, sampleRate), now(), MediaTime::invalidTime()}});
        if (audio && broadcaster_.isBroadcasting.get()) broadcaster_.rtmpStream().append(*audio, MediaType::audio);
    }
}

}  // namespace sorven::live_tool
