/*
 * Turns one display area or one window into an NV12 picture per call. grab() first drops waiting X
 * events, then reads a display straight from the root window or goes through grabWindow(), which
 * redirects the window and names its pixmap. Both ways meet in read(), which fetches the pixels
 * through the shared segment or in the reply and hands them to convert() for a pool buffer. The
 * redirected window, the segment and the pool are kept between calls, so a steady target pays for
 * its setup once.
 */
#include "kit/live/screen/X11ScreenGrabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "kit/media/ColorConversion.h"

namespace sorven {

namespace {

// The error may be null, as when a reply is missing because the connection broke; the text then
// stands alone. With an error of code 3 and "the window has gone" the result is "the window has
// gone (X error 3)".
std::string describeError(const char* what, const xcb_generic_error_t* error) {
    return std::string(what) + (error ? " (X error " + std::to_string(error->error_code) + ")" : "");
}

X11ScreenGrabber::Error gone(std::string message) {
    return {X11ScreenGrabber::Failure::sourceGone, std::move(message)};
}

}  // namespace

// Owns both attachments of one segment, the server's and this process's. A zero segment or null
// address means that side was not attached, so a half-built Shm can be destroyed at any step of
// ensureShm(). The detach request is only queued here; somebody has to flush the connection for
// the server to let go.
struct X11ScreenGrabber::Shm {
    xcb_connection_t* connection = nullptr;
    xcb_shm_seg_t segment = 0;
    void* address = nullptr;
    std::size_t bytes = 0;

    ~Shm() {
        if (segment) xcb_shm_detach(connection, segment);
        if (address) shmdt(address);
    }
};

X11ScreenGrabber::X11ScreenGrabber(std::shared_ptr<X11Connection> connection) : connection_(std::move(connection)) {
    // The data belongs to xcb's cache and must not be freed.
    const auto* shm = xcb_get_extension_data(connection_->get(), &xcb_shm_id);
    shmUsable_ = shm && shm->present;
}

X11ScreenGrabber::~X11ScreenGrabber() {
    if (redirectedWindow_)
        xcb_composite_unredirect_window(connection_->get(), redirectedWindow_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    // Reset by hand so that its detach request is queued before the flush below; left to the
    // member's own destruction it would come after.
    shm_.reset();
    xcb_flush(connection_->get());
}

// Makes sure shm_ holds at least `bytes`; the segment grows but does not shrink. After a 1920x1080
// picture (8,294,400 bytes) a 1280x720 one (3,686,400) reuses it. Any failure clears shmUsable_
// for the life of the grabber, so later pictures go straight to the plain request instead of
// failing here each time.
bool X11ScreenGrabber::ensureShm(std::size_t bytes) {
    if (!shmUsable_) return false;
    if (shm_ && shm_->bytes >= bytes) return true;
    shm_.reset();
    auto* c = connection_->get();
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return shmUsable_ = false;
    auto shm = std::make_unique<Shm>();
    shm->connection = c;
    shm->address = shmat(id, nullptr, 0);
    // shmat reports failure as -1, not null. The address is nulled so that ~Shm does not detach
    // it, and the id is removed by hand because nothing is attached that could end its life.
    if (shm->address == reinterpret_cast<void*>(-1)) {
        shm->address = nullptr;
        shmctl(id, IPC_RMID, nullptr);
        return shmUsable_ = false;
    }
    shm->bytes = bytes;
    shm->segment = xcb_generate_id(c);
    // The check waits for the server's answer, so the server has attached or refused before the id
    // is marked for removal below.
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, shm->segment, id, 0));
    // Marked for removal now: it goes once both sides have detached, even
    // if this process dies.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        // A server on another machine cannot share memory with us.
        std::free(error);
        // The server never took this segment id, so ~Shm must not ask it to detach. The local
        // mapping is still released when `shm` goes out of scope.
        shm->segment = 0;
        return shmUsable_ = false;
    }
    shm_ = std::move(shm);
    return true;
}

std::variant<PixelBuffer, X11ScreenGrabber::Error> X11ScreenGrabber::grab(const Target& target) {
    auto* c = connection_->get();
    // Asked first because on a broken connection the requests below come back without a reply,
    // which would be reported as sourceGone rather than failed.
    if (!connection_->isHealthy()) return Error{Failure::failed, "the X server connection is broken"};
    // Errors of requests nobody waits for (freeing a pixmap, unredirecting a
    // window that has gone) arrive as events; nothing else is selected.
    // Dropping them keeps xcb's queue from growing.
    while (auto* event = xcb_poll_for_event(c)) std::free(event);

    if (const auto* area = std::get_if<DisplayArea>(&target)) {
        // The area has to lie wholly inside the root window, since the server refuses an image
        // request that reaches outside it. On a root 3840 wide, x 1920 with width 1920 passes (the
        // sum is exactly 3840) and x 1921 does not.
        if (area->width <= 0 || area->height <= 0 || area->x < 0 || area->y < 0 ||
            area->x + area->width > connection_->rootWidth() || area->y + area->height > connection_->rootHeight())
            return gone("the display area is not on the screen");
        return read(connection_->root(), area->x, area->y, area->width, area->height);
    }

    auto picture = grabWindow(std::get<Window>(target).id);
    // Only a lost source undoes the redirection. After noBuffer or failed the window is still
    // there, and the next grab can go on with it.
    if (const auto* error = std::get_if<Error>(&picture); error && error->failure == Failure::sourceGone)
        forgetWindow();
    return picture;
}

void X11ScreenGrabber::forgetWindow() {
    // Unchecked: a window that has gone answers with an error event, which
    // the next grab drops.
    if (redirectedWindow_)
        xcb_composite_unredirect_window(connection_->get(), redirectedWindow_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    // Zero is no window's id, so grabWindow() redirects again even when the next window has the
    // same id as this one.
    redirectedWindow_ = 0;
}

// The redirection is made once per window, but the size and the pixmap are asked for at every
// grab: the server gives a window a new pixmap when it is resized or mapped again, and a name
// taken earlier would still mean the old one.
std::variant<PixelBuffer, X11ScreenGrabber::Error> X11ScreenGrabber::grabWindow(std::uint32_t window) {
    auto* c = connection_->get();
    if (redirectedWindow_ != window) {
        if (redirectedWindow_) xcb_composite_unredirect_window(c, redirectedWindow_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        redirectedWindow_ = 0;
        // Automatic redirection keeps the window on screen as before while the
        // server also keeps its content in a pixmap of its own.
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_composite_redirect_window_checked(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
        if (error && error->error_code != XCB_ACCESS) {
            auto message = describeError("the window cannot be redirected", error);
            std::free(error);
            return gone(std::move(message));
        }
        // BadAccess: a compositing manager redirects it already, which is as good.
        std::free(error);
        // Recorded after BadAccess too, so the request is not repeated at each grab. If the later
        // unredirect is refused, that is one more error event for grab() to drop.
        redirectedWindow_ = window;
    }
    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &error), &std::free);
    if (!geometry) {
        auto message = describeError("the window has gone", error);
        std::free(error);
        return gone(std::move(message));
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    // Checked, so that a refusal is known before anything is read. On failure the id names no
    // pixmap and there is nothing to free.
    error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap));
    if (error) {
        // BadMatch: the window is not viewable (unmapped); BadWindow: gone.
        auto message = describeError("the window is not viewable", error);
        std::free(error);
        return gone(std::move(message));
    }
    // The pixmap includes the window's border while the reported width and height do not: 800x600
    // with a border of 1 is read as 802x602.
    auto picture =
        read(pixmap, 0, 0, geometry->width + 2 * geometry->border_width, geometry->height + 2 * geometry->border_width);
    // Freed whatever read() returned; by then the pixels have arrived. This gives up only our
    // name, and the server keeps the pixmap as long as the window needs it.
    xcb_free_pixmap(c, pixmap);
    return picture;
}

// Reads a rectangle at four bytes per pixel without row padding, so 1920x1080 has rows of 7680
// bytes. The caller ensures that the rectangle fits the drawable. Both branches convert before
// they return, because the pixels lie in memory that the next grab overwrites or that goes with
// the reply.
std::variant<PixelBuffer, X11ScreenGrabber::Error> X11ScreenGrabber::read(std::uint32_t drawable, int x, int y,
                                                                          int width, int height) {
    auto* c = connection_->get();
    const std::size_t bytesPerRow = static_cast<std::size_t>(width) * 4;
    const std::size_t bytes = bytesPerRow * static_cast<std::size_t>(height);
    xcb_generic_error_t* error = nullptr;
    if (ensureShm(bytes)) {
        auto cookie = xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                        static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u,
                                        XCB_IMAGE_FORMAT_Z_PIXMAP, shm_->segment, 0);
        std::unique_ptr<xcb_shm_get_image_reply_t, decltype(&std::free)> reply(
            xcb_shm_get_image_reply(c, cookie, &error), &std::free);
        if (!reply) {
            auto message = describeError("the picture cannot be read", error);
            std::free(error);
            return gone(std::move(message));
        }
        // Lower depths such as 16 are commonly packed into fewer bytes per pixel, so the row
        // length computed above would not fit them.
        if (reply->depth < 24) return Error{Failure::failed, "unsupported depth " + std::to_string(reply->depth)};
        return convert(static_cast<const std::uint8_t*>(shm_->address), bytesPerRow, width, height);
    }
    auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                                static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                                static_cast<std::uint16_t>(height), ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(c, cookie, &error),
                                                                       &std::free);
    if (!reply) {
        auto message = describeError("the picture cannot be read", error);
        std::free(error);
        return gone(std::move(message));
    }
    // The length is checked as well, because convert() reads `bytes` bytes from the reply's own
    // memory.
    if (reply->depth < 24 || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < bytes)
        return Error{Failure::failed, "unsupported depth " + std::to_string(reply->depth)};
    return convert(xcb_get_image_data(reply.get()), bytesPerRow, width, height);
}

std::variant<PixelBuffer, X11ScreenGrabber::Error> X11ScreenGrabber::convert(const std::uint8_t* bgra,
                                                                             std::size_t bytesPerRow, int width,
                                                                             int height) {
    // The pool is made for one exact size, so a resized window or another target replaces it. A
    // failed make leaves it null, and the next picture tries again.
    if (!pool_ || pool_->size() != Size<std::int64_t>{width, height})
        // GPU-compatible like every other live picture: the scene compositor
        // wraps only such buffers as its input, and a screen is rarely of the
        // program's size, so its pictures go through the GPU.
        pool_ = PixelBufferPool::make(PixelFormat::nv12FullRange, {width, height}, PixelBufferAttributes{true, 64},
                                      poolSize);
    if (!pool_) return Error{Failure::failed, "no pool for " + std::to_string(width) + "x" + std::to_string(height)};
    auto buffer = pool_->createPixelBuffer();
    // Passing trouble: with a pool of five, a sixth picture fails while five are held, and
    // grabbing works again once one is released.
    if (!buffer) return Error{Failure::noBuffer, "all pictures of the pool are in use"};
    // Z-pixmaps of depth 24 and 32 are B, G, R, X in memory on this byte order.
    PackedRGB source{bgra, bytesPerRow, width, height, 2, 1, 0};
    if (!convertToNV12FullRange(source, *buffer)) return Error{Failure::failed, "the picture cannot be converted"};
    return std::move(*buffer);
}

}  // namespace sorven
