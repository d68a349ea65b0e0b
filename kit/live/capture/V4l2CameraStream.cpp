/*
 * Streams pictures from a V4L2 node through memory-mapped driver buffers. Opening settles the
 * format, maps and queues the buffers, starts streaming and only then starts a thread. That thread
 * waits in poll, passes each complete picture to the frame handler and gives the buffer back to
 * the driver. What opening filled in stays unchanged while the thread runs, so it is read without
 * a lock. A stop by the owner ends the thread silently, a failure ends it through the end handler.
 */
#include "kit/live/capture/V4l2CameraStream.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/media/PixelBuffer.h"

namespace sorven {

namespace {

constexpr unsigned bufferCount = 4;

// Repeats the call when a signal interrupts it, so a caller that gets -1 finds the real failure in
// errno.
int xioctl(int fd, unsigned long request, void* argument) {
    int rc;
    do {
        rc = ::ioctl(fd, request, argument);
    } while (rc == -1 && errno == EINTR);
    return rc;
}

// Reads errno when called, so nothing that may change errno can come between the failing call and
// this.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::optional<CameraPixelFormat> convertible(std::uint32_t fourcc) {
    switch (fourcc) {
        case V4L2_PIX_FMT_YUYV: return CameraPixelFormat::yuyv;
        case V4L2_PIX_FMT_MJPEG: return CameraPixelFormat::mjpeg;
        case V4L2_PIX_FMT_NV12: return CameraPixelFormat::nv12;
        default: return std::nullopt;
    }
}

// When the flag is set, capabilities covers the whole physical device and device_caps just this
// node. Without the distinction a camera's metadata node could pass for a picture node.
std::uint32_t deviceCaps(const v4l2_capability& caps) {
    return (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
}

// A driver may leave encoding and quantization at their defaults, which then follow from the
// colorspace. For YUYV in V4L2_COLORSPACE_REC709 with both at default, the result is bt709 in
// video range. Encodings other than 709 are all treated as bt601.
ColorDescription colorOf(const v4l2_pix_format& pix, CameraPixelFormat format) {
    ColorDescription color;
    const std::uint32_t encoding = pix.ycbcr_enc == V4L2_YCBCR_ENC_DEFAULT
                                       ? static_cast<std::uint32_t>(V4L2_MAP_YCBCR_ENC_DEFAULT(pix.colorspace))
                                       : pix.ycbcr_enc;
    color.matrix = encoding == V4L2_YCBCR_ENC_709 ? ColorMatrix::bt709 : ColorMatrix::bt601;
    if (format == CameraPixelFormat::mjpeg) {
        color.range = ColorRange::full;  // the JPEG data says so itself
    } else {
        const std::uint32_t quantization =
            pix.quantization == V4L2_QUANTIZATION_DEFAULT
                ? static_cast<std::uint32_t>(V4L2_MAP_QUANTIZATION_DEFAULT(false, pix.colorspace, encoding))
                : pix.quantization;
        color.range = quantization == V4L2_QUANTIZATION_FULL_RANGE ? ColorRange::full : ColorRange::video;
    }
    return color;
}

}  // namespace

bool V4l2CameraStream::isStreamingCapture(const std::string& nodePath, std::string* error) {
    FileDescriptor fd(::open(nodePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (error) *error = systemError("cannot open " + nodePath);
        return false;
    }
    v4l2_capability caps{};
    if (xioctl(fd.get(), VIDIOC_QUERYCAP, &caps) == -1) {
        if (error) *error = systemError(nodePath + " is no video device");
        return false;
    }
    const auto device = deviceCaps(caps);
    // Only the single-planar capture type counts, because the stream requests its buffers with
    // that type.
    if (!(device & V4L2_CAP_VIDEO_CAPTURE) || !(device & V4L2_CAP_STREAMING)) {
        if (error) *error = nodePath + " does not stream pictures";
        return false;
    }
    return true;
}

std::unique_ptr<V4l2CameraStream> V4l2CameraStream::open(const std::string& nodePath, FrameHandler onFrame,
                                                         EndHandler onEnd, std::string* error) {
    auto fail = [&](const std::string& reason) -> std::unique_ptr<V4l2CameraStream> {
        if (error) *error = reason;
        return nullptr;
    };
    if (!isStreamingCapture(nodePath, error)) return nullptr;
    // From here on an early return destroys the stream, and its destructor unmaps whatever was
    // mapped so far. No thread exists yet, so there is nothing to join.
    std::unique_ptr<V4l2CameraStream> stream(new V4l2CameraStream());
    stream->fd_.emplace(::open(nodePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    const int fd = stream->fd_->get();
    if (fd < 0) return fail(systemError("cannot open " + nodePath));

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // A current format that can be converted is kept as it is; the device is only switched when it
    // cannot.
    if (xioctl(fd, VIDIOC_G_FMT, &format) == -1) return fail(systemError("cannot read the format of " + nodePath));
    if (!convertible(format.fmt.pix.pixelformat)) {
        // Not a format this system converts: the first one it does, same size.
        v4l2_fmtdesc description{};
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        std::optional<std::uint32_t> chosen;
        // The driver ends the list by failing on the first index past its end; 64 bounds the loop
        // if one never does.
        for (description.index = 0; description.index < 64 && xioctl(fd, VIDIOC_ENUM_FMT, &description) == 0;
             ++description.index) {
            if (convertible(description.pixelformat)) {
                chosen = description.pixelformat;
                break;
            }
        }
        if (!chosen) return fail(nodePath + " offers no YUYV, MJPEG or NV12 pictures");
        format.fmt.pix.pixelformat = *chosen;
        // The driver writes back what it really accepted, which may differ from the request. That
        // is why the format and size are checked again below.
        if (xioctl(fd, VIDIOC_S_FMT, &format) == -1) return fail(systemError("cannot set the format of " + nodePath));
    }
    const auto& pix = format.fmt.pix;
    const auto kind = convertible(pix.pixelformat);
    if (!kind) return fail(nodePath + " kept a format this system does not convert");
    if (pix.width < 2 || pix.height < 2 || pix.width > PixelBuffer::maxDimension ||
        pix.height > PixelBuffer::maxDimension)
        return fail(nodePath + " reports a picture size out of range");
    stream->format_ = *kind;
    stream->width_ = static_cast<int>(pix.width);
    stream->height_ = static_cast<int>(pix.height);
    // YUYV takes two bytes per pixel and an NV12 luma row one. The driver's row length may add
    // padding but is raised to this minimum: YUYV 640 wide gets 1280 even if the driver reports 0.
    const std::size_t minimumRow = *kind == CameraPixelFormat::yuyv ? pix.width * 2u : pix.width;
    stream->bytesPerRow_ = *kind == CameraPixelFormat::mjpeg ? 0 : std::max<std::size_t>(pix.bytesperline, minimumRow);
    // The least a complete picture must hold. NV12 adds half as many chroma rows, rounded up:
    // 1280x720 with 1280-byte rows gives 1280 * (720 + 360) = 1382400. MJPEG pictures vary in
    // length, so 0 leaves them without a minimum.
    stream->imageSize_ = *kind == CameraPixelFormat::nv12   ? stream->bytesPerRow_ * (pix.height + (pix.height + 1) / 2)
                         : *kind == CameraPixelFormat::yuyv ? stream->bytesPerRow_ * pix.height
                                                            : 0;
    stream->color_ = colorOf(pix, *kind);

    v4l2_requestbuffers request{};
    request.count = bufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver may grant a different count than asked for. With a single buffer it would have
    // none to fill while the handler reads a picture.
    if (xioctl(fd, VIDIOC_REQBUFS, &request) == -1 || request.count < 2)
        return fail(systemError("cannot get streaming buffers of " + nodePath));
    for (unsigned i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(fd, VIDIOC_QUERYBUF, &buffer) == -1) return fail(systemError("cannot query a buffer"));
        void* address = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
        if (address == MAP_FAILED) return fail(systemError("cannot map a buffer"));
        // Recorded before the next checks, so the destructor unmaps this buffer too if one of them
        // fails.
        stream->buffers_.push_back({address, buffer.length});
        if (buffer.length < stream->imageSize_) return fail(nodePath + " buffers are smaller than its pictures");
        // Queued before streaming starts, so the driver has somewhere to put the first pictures.
        if (xioctl(fd, VIDIOC_QBUF, &buffer) == -1) return fail(systemError("cannot queue a buffer"));
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd, VIDIOC_STREAMON, &type) == -1) return fail(systemError("cannot start streaming " + nodePath));

    stream->onFrame_ = std::move(onFrame);
    stream->onEnd_ = std::move(onEnd);
    // Started last because run() uses the handlers, buffers and sizes at once. The plain pointer
    // stays valid since the destructor joins the thread before the stream goes away.
    stream->thread_ = std::thread([s = stream.get()] { s->run(); });
    return stream;
}

// The thread is joined first, as it may still be reading a mapped buffer; only then does streaming
// stop and the memory go. Must not run from a frame or end handler, because those run on the
// stream's thread and it cannot join itself.
V4l2CameraStream::~V4l2CameraStream() {
    if (thread_.joinable()) {
        stop_.signal();
        thread_.join();
    }
    if (fd_ && *fd_) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(fd_->get(), VIDIOC_STREAMOFF, &type);
    }
    for (const auto& mapping : buffers_) ::munmap(mapping.address, mapping.length);
}

// Gives a buffer back to the driver, which would otherwise run out of buffers to fill. reason is
// written only on failure.
bool V4l2CameraStream::requeue(unsigned index, std::string& reason) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    if (xioctl(fd_->get(), VIDIOC_QBUF, &buffer) == 0) return true;
    reason = errno == ENODEV ? "device vanished" : systemError("cannot queue a buffer");
    return false;
}

void V4l2CameraStream::run() {
    const int fd = fd_->get();
    std::string reason;
    while (true) {
        // The wait has no time limit, so the stop descriptor must be in the set to wake the thread
        // when the camera sends nothing.
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) == -1) {
            if (errno == EINTR) continue;
            reason = systemError("cannot wait for pictures");
            break;
        }
        // Looked at before the camera, so a stop wins over a picture or failure that arrives
        // together with it, and onEnd_ is not called.
        if (fds[1].revents) return;  // stopped by the owner
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            reason = "device vanished";
            break;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd, VIDIOC_DQBUF, &buffer) == -1) {
            // The node is opened non-blocking, so a wake-up with no finished buffer ends here and
            // the thread waits again.
            if (errno == EAGAIN) continue;
            reason = errno == ENODEV ? "device vanished" : systemError("cannot take a picture");
            break;
        }
        if (buffer.index >= buffers_.size()) {
            reason = "camera returned an unknown buffer";
            break;
        }
        const auto& mapping = buffers_[buffer.index];
        // Capped at the mapping's length, so the frame never reaches past the mapped memory
        // whatever the driver reports.
        const std::size_t used = std::min<std::size_t>(buffer.bytesused, mapping.length);
        // A YUYV picture of 640x480 with 1280-byte rows needs 614400 bytes, so one cut short at
        // 600000 is dropped. For MJPEG any non-empty buffer without the error flag passes. A
        // dropped picture's buffer is still queued again below.
        const bool complete = !(buffer.flags & V4L2_BUF_FLAG_ERROR) && used > 0 && used >= imageSize_;
        if (complete) {
            CameraFrame frame;
            frame.format = format_;
            frame.width = width_;
            frame.height = height_;
            frame.bytesPerRow = bytesPerRow_;
            // Points into the driver's buffer without a copy. The handler must be done with the
            // data when it returns, since the buffer is then queued again and overwritten.
            frame.data = {static_cast<const std::uint8_t*>(mapping.address), used};
            frame.color = color_;
            // Only a monotonic driver timestamp shares its clock with the other instants here; for
            // any other the time of arrival is used.
            const bool monotonic = (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            frame.captured = monotonic ? Instant(std::chrono::seconds(buffer.timestamp.tv_sec) +
                                                 std::chrono::microseconds(buffer.timestamp.tv_usec))
                                       : MonotonicTime::now();
            onFrame_(frame);
        }
        if (!requeue(buffer.index, reason)) break;
    }
    // Reached only through the breaks above, each of which leaves a reason.
    if (onEnd_) onEnd_(reason);
}

}  // namespace sorven
