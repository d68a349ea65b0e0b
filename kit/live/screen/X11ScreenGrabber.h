// Takes pictures of one display area or one window of an X server as '420f'
// full-range, GPU-compatible buffers (BT.709, kit/media's conversion) from a
// pool of five.
// Displays are read from the root window; windows from their Composite
// pixmap, so a covered window still shows its own content. Pixels travel
// through a MIT-SHM segment when the server shares memory with us, else in
// the reply.
//
// Threads: one queue at a time (the capture stream's). Owns its connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "kit/live/screen/X11Connection.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/PixelBufferPool.h"

namespace sorven {

class X11ScreenGrabber {
public:
    struct DisplayArea {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    struct Window {
        std::uint32_t id = 0;
    };
    using Target = std::variant<DisplayArea, Window>;

    enum class Failure {
        sourceGone,  // the window closed or the area left the screen
        noBuffer,    // the pool is exhausted (pictures held too long)
        failed,      // the server refused or went away
    };
    struct Error {
        Failure failure = Failure::failed;
        std::string message;
    };

    static constexpr std::size_t poolSize = 5;

    explicit X11ScreenGrabber(std::shared_ptr<X11Connection> connection);
    ~X11ScreenGrabber();
    X11ScreenGrabber(const X11ScreenGrabber&) = delete;
    X11ScreenGrabber& operator=(const X11ScreenGrabber&) = delete;

    // One picture of the target at its current size.
    std::variant<PixelBuffer, Error> grab(const Target& target);
    // Lets go of the window it captured, so that the next grab of a window
    // sets it up anew. Done by itself when a window grab finds the window
    // gone or hidden: X hands a closed window's id to the next window that
    // asks (a program started again gets its old id), and that window
    // knows nothing of what was asked of the old one.
    void forgetWindow();

    X11Connection& connection() { return *connection_; }

private:
    struct Shm;
    std::variant<PixelBuffer, Error> grabWindow(std::uint32_t window);
    std::variant<PixelBuffer, Error> read(std::uint32_t drawable, int x, int y, int width, int height);
    std::variant<PixelBuffer, Error> convert(const std::uint8_t* bgra, std::size_t bytesPerRow, int width, int height);
    bool ensureShm(std::size_t bytes);

    std::shared_ptr<X11Connection> connection_;
    std::unique_ptr<Shm> shm_;
    bool shmUsable_ = true;
    std::uint32_t redirectedWindow_ = 0;
    std::shared_ptr<PixelBufferPool> pool_;
};

}  // namespace sorven
