/*
 * Plays a picture or moving colour bars as a camera would. `open` turns the source into one YUYV
 * picture up front; the constructor then watches for the unplugging and starts the thread on which
 * `run` hands a frame to `onFrame_` at each due time. The destructor and the unplug watch reach
 * that thread through two flags under `mutex_` and a wake-up. Both handlers run on that thread, so
 * neither may destroy the stream: the destructor joins it.
 */
#include "kit/live/capture/FakeCameraStream.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kit/media/ImageFileReader.h"
#include "kit/media/YCbCrMatrix.h"
#include "kit/platform/Mutex.h"

namespace sorven {

namespace {

// Scales 0 to 255 into the video range 16 to 235: white gives 16 + 255 * 219 / 255 = 235, black
// gives 16.
std::uint8_t videoLuma(double r, double g, double b) {
    const auto& k = bt709Coefficients;
    const double y = k.yR() * r + k.yG() * g + k.yB() * b;
    return static_cast<std::uint8_t>(std::clamp(std::lround(16.0 + y * 219.0 / 255.0), 0L, 255L));
}

// `value` is a signed colour difference, zero for greys, which therefore land on 128; the extremes
// of -127.5 and 127.5 give 16 and 240.
std::uint8_t videoChroma(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(128.0 + value * 224.0 / 255.0), 0L, 255L));
}

}  // namespace

std::vector<std::uint8_t> FakeCameraStream::yuyvFromRGB(const std::uint8_t* rgb, std::size_t bytesPerRow, int width,
                                                        int height) {
    const auto& k = bt709Coefficients;
    std::vector<std::uint8_t> yuyv(static_cast<std::size_t>(width) * height * 2);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = rgb + static_cast<std::size_t>(y) * bytesPerRow;
        std::uint8_t* out = yuyv.data() + static_cast<std::size_t>(y) * width * 2;
        // Two pixels, six bytes in, become four bytes out: each keeps its own luma, and both share
        // the chroma of their averaged colour. The `x + 1` test keeps the second pixel's read
        // inside the row.
        for (int x = 0; x + 1 < width; x += 2, in += 6, out += 4) {
            const double r = (in[0] + in[3]) / 2.0, g = (in[1] + in[4]) / 2.0, b = (in[2] + in[5]) / 2.0;
            out[0] = videoLuma(in[0], in[1], in[2]);
            out[1] = videoChroma(k.cbR() * r + k.cbG() * g + k.cbB() * b);
            out[2] = videoLuma(in[3], in[4], in[5]);
            out[3] = videoChroma(k.crR() * r + k.crG() * g + k.crB() * b);
        }
    }
    return yuyv;
}

std::unique_ptr<FakeCameraStream> FakeCameraStream::open(const FakeCameras& cameras, const std::string& id,
                                                         FrameHandler onFrame, EndHandler onEnd, std::string* error) {
    auto camera = cameras.camera(id);
    if (!camera) {
        if (error) *error = "no fake camera " + id;
        return nullptr;
    }
    // Packed RGB, even sides: the 4:2:2 picture pairs pixels.
    std::vector<std::uint8_t> rgb;
    int width = 0, height = 0;
    if (!camera->picturePath.empty()) {
        // Read with the application's own picture reader: an image codec
        // library here would load its dozens of format libraries into every
        // program that can show a camera, before its first window.
        const auto read = ImageFileReader::read(camera->picturePath);
        // At least 2 a side, so that rounding down to even cannot leave an empty picture. The
        // limits in `plug` concern the configured size, not that of the file.
        if (!read.image || read.image->width() < 2 || read.image->height() < 2 || read.image->width() > 8192 ||
            read.image->height() > 8192) {
            if (error) *error = "fake camera picture not readable: " + camera->picturePath;
            return nullptr;
        }
        const Image& image = *read.image;
        // Clearing the lowest bit drops an odd last column or row: 641 x 481 becomes 640 x 480.
        width = image.width() & ~1;
        height = image.height() & ~1;
        rgb.resize(static_cast<std::size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = image.pixels() + static_cast<std::size_t>(y) * image.bytesPerRow();
            std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * width * 3;
            // Premultiplied: an opaque picture's colours are its own.
            for (int x = 0; x < width; ++x, in += 4, out += 3) std::copy_n(in, 3, out);
        }
    } else {
        // Eight colour bars; the pattern moves a box over them.
        constexpr std::array<std::array<std::uint8_t, 3>, 8> bars{{{235, 235, 235},
                                                                   {235, 235, 16},
                                                                   {16, 235, 235},
                                                                   {16, 235, 16},
                                                                   {235, 16, 235},
                                                                   {235, 16, 16},
                                                                   {16, 16, 235},
                                                                   {16, 16, 16}}};
        width = camera->width & ~1;
        height = camera->height & ~1;
        rgb.resize(static_cast<std::size_t>(width) * height * 3);
        // `x * 8 / width` picks the bar: at a width of 1280, columns 0 to 159 take bar 0 and
        // column 1279 takes bar 7. As x stays below the width, the index cannot reach 8.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::copy_n(bars[static_cast<std::size_t>(x) * 8 / width].data(), 3,
                            rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3);
    }
    auto picture = yuyvFromRGB(rgb.data(), static_cast<std::size_t>(width) * 3, width, height);
    // The constructor takes its size from the camera, so the size actually made must replace the
    // configured one, or the frames would not match `picture`.
    camera->width = width;
    camera->height = height;
    return std::unique_ptr<FakeCameraStream>(
        new FakeCameraStream(cameras, std::move(*camera), std::move(picture), std::move(onFrame), std::move(onEnd)));
}

// `width_` and `height_` read the member `camera_`, as the argument has been moved from by then;
// this relies on `camera_` being declared before them.
FakeCameraStream::FakeCameraStream(const FakeCameras& cameras, FakeCameras::Camera camera,
                                   std::vector<std::uint8_t> picture, FrameHandler onFrame, EndHandler onEnd)
    : cameras_(cameras),
      camera_(std::move(camera)),
      width_(camera_.width),
      height_(camera_.height),
      picture_(std::move(picture)),
      onFrame_(std::move(onFrame)),
      onEnd_(std::move(onEnd)) {
    unplugWatch_ = cameras_.changes().sink([this](const std::string& id) {
        // Plugging is announced too, so the id alone does not tell: the camera must also be absent
        // now. `plug` announces a replacement between removal and insertion, which ends a stream
        // of the old camera as well.
        if (id != camera_.id || cameras_.camera(id)) return;
        MutexLock lock(mutex_);
        unplugged_ = true;
        wake_.notifyAll();
    });
    // Started last, since `run` uses the other members at once.
    thread_ = std::thread([this] { run(); });
}

FakeCameraStream::~FakeCameraStream() {
    unplugWatch_.cancel();
    {
        MutexLock lock(mutex_);
        // Set under the mutex, so the change cannot slip in between the thread's check of the
        // flags and its wait, where the wake-up would be lost.
        stopping_ = true;
        wake_.notifyAll();
    }
    thread_.join();
}

void FakeCameraStream::drawPattern(std::uint64_t frameNumber) {
    // Starting from the untouched background wipes out the box of the frame before.
    frame_ = picture_;
    // A white box crossing the picture once every two seconds.
    const int box = std::max(2, height_ / 6) & ~1;
    const auto period = static_cast<std::uint64_t>(camera_.framesPerSecond) * 2;
    // At 1280 x 720 and 30 a second the box is 120 and the period 60, so frame 30 has its left
    // edge at 1160 * 30 / 60 = 580 and frame 60 is back at 0. An even edge keeps `row` on the
    // first byte of a two-pixel group.
    const int left = static_cast<int>((width_ - box) * static_cast<double>(frameNumber % period) / period) & ~1;
    const int top = (height_ - box) / 2;
    for (int y = top; y < top + box; ++y) {
        std::uint8_t* row = frame_.data() + (static_cast<std::size_t>(y) * width_ + left) * 2;
        for (int x = 0; x < box; x += 2, row += 4) {
            row[0] = row[2] = 235;
            row[1] = row[3] = 128;
        }
    }
}

void FakeCameraStream::run() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1'000'000'000LL / camera_.framesPerSecond);
    auto next = Clock::now();
    for (std::uint64_t frameNumber = 0;; ++frameNumber) {
        {
            MutexLock lock(mutex_);
            // A true result sends the loop round to check the flags and wait again, so a wake-up
            // before the due time delivers no early frame. The first frame is due immediately.
            while (!stopping_ && !unplugged_ && wake_.waitUntil(mutex_, next)) {
            }
            if (stopping_) return;
            if (unplugged_) {
                // Released first, so that the handler runs without the mutex held. Only an
                // unplugging is reported; a stop by the destructor returns silently above.
                lock.unlock();
                if (onEnd_) onEnd_("device vanished");
                return;
            }
        }
        const bool still = !camera_.picturePath.empty();
        if (!still) drawPattern(frameNumber);
        const auto& bytes = still ? picture_ : frame_;
        CameraFrame frame;
        frame.format = CameraPixelFormat::yuyv;
        frame.width = width_;
        frame.height = height_;
        frame.bytesPerRow = static_cast<std::size_t>(width_) * 2;
        frame.data = bytes;
        frame.color = {ColorRange::video, ColorMatrix::bt709};
        frame.captured = MonotonicTime::now();
        onFrame_(frame);
        // Due times advance by whole periods, so small delays do not add up. At 30 a second, a 50
        // ms handler leaves the next frame due at 33 ms: it goes out at once and the rhythm holds.
        // After 100 ms even 33 + 33 has passed, and the schedule restarts from there.
        next += period;
        // Behind by more than a frame (a slow handler): go on from now
        // rather than deliver a burst.
        if (const auto now = Clock::now(); next + period < now) next = now;
    }
}

}  // namespace sorven
