/*
 * Loads a picture by one of two routes and reports both as a LoadedPicture, where a null image
 * with an error text means failure. The file's first bytes choose the route: PNG and JPEG are
 * decoded here, and anything else goes to a forked helper program. The helper answers over a pipe
 * with one text line, followed by raw pixel rows when it has a picture. A single deadline covers
 * the line, the pixels and the helper's exit, and its answer counts only if it also exits with
 * status 0.
 */
#include "app/composition/editors/PictureLoader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "app/composition/editors/pictures/EditorPictureDecoding.h"
#include "app/composition/editors/pictures/PictureRenderProtocol.h"
#include "kit/media/ImageFileReader.h"
#include "kit/platform/RegularFile.h"
#include "kit/scenes/Overlay.h"

namespace sorven::editors {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Ties the renderer's size cap to the canvas, so changing one without the other stops the build.
static_assert(pictures::maxWidth == int(Overlay::streamBounds.width()) &&
              pictures::maxHeight == int(Overlay::streamBounds.height()));

const ImageFileReader::Limits limits{};

// The image stays null, which is what marks the result as a failure. An empty `nominal` is passed
// when the size was never learned.
LoadedPicture failed(QSize nominal, const QString& error) {
    LoadedPicture result;
    result.nominalSize = nominal;
    result.error = error;
    return result;
}

LoadedPicture tooLargePicture(QSize nominal, const QString& error) {
    LoadedPicture result = failed(nominal, error);
    result.tooLarge = true;
    return result;
}

QString tooLargeFile() {
    // The shift turns bytes into whole MiB: 10485760 bytes would read as 10.
    return "The file is larger than the " + QString::number(limits.maxFileBytes >> 20) + " MiB a picture may have";
}

LoadedPicture decodeInProcess(std::span<const std::uint8_t> bytes) {
    auto decoded = pictures::decodeEditorPicture(bytes);
    // Taken before the image is checked, so that a refused picture still reports its size.
    const QSize nominal(decoded.nominalWidth, decoded.nominalHeight);
    if (!decoded.image) {
        LoadedPicture refused = failed(nominal, QString::fromStdString(decoded.error));
        refused.tooLarge = decoded.tooLarge;
        return refused;
    }
    const Image& picture = *decoded.image;
    // The bytes are copied unconverted and read as premultiplied alpha, unlike the renderer's
    // pixels, which are taken as straight alpha.
    QImage image(picture.width(), picture.height(), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return failed(nominal, "No memory for the picture");
    // Rows are copied one by one because the two images may pad them differently; only the visible
    // pixels of each row are moved.
    const std::size_t rowBytes = std::size_t(picture.width()) * Image::bytesPerPixel;
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(image.scanLine(y), picture.pixels() + std::size_t(y) * picture.bytesPerRow(), rowBytes);
    LoadedPicture loaded;
    loaded.nominalSize = nominal;
    loaded.png = decoded.png;
    loaded.image = std::move(image);
    return loaded;
}

// --- The renderer process ---------------------------------------------

std::optional<fs::path> rendererPath() {
    std::error_code error;
    // The link names the running executable whatever the working directory or PATH, so the helper
    // is looked for only beside it.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const fs::path beside = self.parent_path() / pictures::helperName;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    return std::nullopt;
}

// Reads from a descriptor until `deadline`: false on the deadline, an error
// or the end of the output before `size` bytes.
bool readFully(int fd, char* into, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        // Worked out afresh each round, so a trickle of bytes or repeated signals cannot stretch
        // the deadline. Less than a whole millisecond left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd entry{fd, POLLIN, 0};
        // Waiting at most a second at a time keeps the value within an int; a wait that ends with
        // nothing to read goes back to the deadline check.
        const int ready = ::poll(&entry, 1, int(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        const ssize_t got = ::read(fd, into, size);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero means that the writing end is closed, so the missing bytes will never come.
        if (got <= 0) return false;
        into += got;
        size -= std::size_t(got);
    }
    return true;
}

// The reply's line, read a byte at a time (it is short) so that nothing of
// the pixels after it is taken.
std::optional<std::string> readLine(int fd, Clock::time_point deadline) {
    std::string line;
    char c = 0;
    // Bounds what an endless line can use: the longest accepted line has maxLineBytes - 1
    // characters before its newline, which is not returned.
    while (line.size() < pictures::maxLineBytes) {
        if (!readFully(fd, &c, 1, deadline)) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
    return std::nullopt;
}

// The receiver must close `output` and wait for `pid`; nothing here does so on destruction.
struct Child {
    pid_t pid = -1;
    int output = -1;
};

// The renderer started on `file` with its limits set between fork and exec
// (only async-signal-safe calls there: the caller may have threads).
std::optional<Child> startRenderer(const fs::path& renderer, const fs::path& file) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Strings, argv and limits are prepared before the fork, because allocating in the child could
    // hang on a lock that another thread held at that moment.
    std::string program = renderer.string(), argument = file.string();
    char* argv[] = {program.data(), argument.data(), nullptr};
    const rlimit memory{PictureLoader::rendererAddressSpace, PictureLoader::rendererAddressSpace};
    const auto seconds = rlim_t(PictureLoader::rendererDeadline.count());
    // At the soft limit, 20 seconds of processor time, the kernel sends SIGXCPU, which
    // renderOutOfProcess reports as taking too long. The hard limit a second later kills a child
    // that ignores it.
    const rlimit processor{seconds, seconds + 1};
    const rlimit noCore{0, 0};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The copy made by dup2 lacks the close-on-exec flag, so standard output survives the exec
        // while the original pipe ends do not.
        if (::dup2(pipeFds[1], STDOUT_FILENO) < 0) ::_exit(127);
        if (nothing >= 0) {
            ::dup2(nothing, STDIN_FILENO);
            ::dup2(nothing, STDERR_FILENO);
        }
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        // These two limits are mandatory: the child exits with 127 rather than run without them,
        // and the parent treats that status as a failure.
        if (::setrlimit(RLIMIT_AS, &memory) != 0 || ::setrlimit(RLIMIT_CPU, &processor) != 0) ::_exit(127);
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (nothing >= 0) ::close(nothing);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }
    // The parent has closed its writing end by now; otherwise the child's exit would not show as
    // the end of the output.
    return Child{pid, pipeFds[0]};
}

// The child's exit status once it ends, killing it at `deadline`; nothing
// when it had to be killed or cannot be waited for.
std::optional<int> finish(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    while (true) {
        // waitpid has no timeout, so it is polled every 5 ms. Polling comes before the deadline
        // check, so a child that has already ended still yields its status when time is up.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= deadline) break;
        ::usleep(5000);
    }
    ::kill(pid, SIGKILL);
    // Waits for the killed child so that it does not remain as a zombie, and starts again if a
    // signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}

LoadedPicture renderOutOfProcess(const fs::path& file) {
    const auto renderer = rendererPath();
    if (!renderer) return failed({}, QString("The picture renderer (") + pictures::helperName + ") is missing");
    const auto deadline = Clock::now() + PictureLoader::rendererDeadline;
    const auto child = startRenderer(*renderer, file);
    if (!child) return failed({}, "The picture renderer could not be started: " + QString(std::strerror(errno)));

    std::optional<pictures::Reply> reply;
    QImage image;
    if (const auto line = readLine(child->output, deadline)) reply = pictures::decodeReply(*line);
    if (reply && reply->kind == pictures::Reply::Kind::picture) {
        // Only the size asked for is read; anything else is no picture.
        if (pictures::pixelBytes(*reply)) {
            image = QImage(reply->width, reply->height, QImage::Format_RGBA8888);
            // Rows arrive without padding, four bytes a pixel: 1920 pixels make 7680 bytes.
            const std::size_t rowBytes = std::size_t(reply->width) * 4;
            for (int y = 0; y < reply->height && !image.isNull(); ++y)
                if (!readFully(child->output, reinterpret_cast<char*>(image.scanLine(y)), rowBytes, deadline))
                    image = QImage();
        }
        // A picture cut short or refused for its size voids the whole reply, so no partly filled
        // image is returned.
        if (image.isNull()) reply.reset();
    }
    ::close(child->output);
    // With the reading end already closed, a renderer still writing gets a broken pipe instead of
    // blocking on a full one until the deadline.
    const auto status = finish(child->pid, deadline);
    const bool exitedWell = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    if (!reply || !exitedWell) {
        // No status means that the child was killed at the deadline or could not be waited for;
        // SIGXCPU means that it used up its processor time first.
        if (!status || (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXCPU))
            return failed({}, "The picture takes longer to render than a picture may take");
        return failed({}, "The picture takes more memory to render than a picture may take, or is damaged");
    }
    const QSize nominal(reply->nominalWidth, reply->nominalHeight);
    switch (reply->kind) {
        case pictures::Reply::Kind::picture: {
            LoadedPicture loaded;
            loaded.nominalSize = nominal;
            loaded.image = std::move(image);
            return loaded;
        }
        case pictures::Reply::Kind::tooLarge: return tooLargePicture(nominal, "The picture is too large");
        case pictures::Reply::Kind::failed: break;
    }
    return failed(nominal, QString::fromStdString(reply->reason));
}

}  // namespace

LoadedPicture PictureLoader::loadInProcess(const fs::path& file) {
    RegularFileFailure failure;
    const auto bytes = readRegularFile(file, limits.maxFileBytes, failure);
    if (!bytes) {
        // The size limit is enforced while reading and reported as EFBIG, which gets a message
        // that names the limit.
        if (failure.code == EFBIG) return failed({}, tooLargeFile());
        return failed({}, "The file could not be read: " + QString::fromStdString(failure.reason));
    }
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    // Checked here as well as in `load`, since callers may come straight to this method with any
    // file.
    if (!ImageFileReader::formatOf(span)) return failed({}, "The file is not a PNG or JPEG picture");
    return decodeInProcess(span);
}

LoadedPicture PictureLoader::load(const fs::path& file) {
    // The kind by the file's first bytes, whatever its name says.
    RegularFileFailure failure;
    const auto descriptor = openRegularFile(file, failure);
    if (!descriptor) return failed({}, "The file could not be read: " + QString::fromStdString(failure.reason));
    std::array<std::uint8_t, 8> head{};
    const ssize_t got = ::pread(descriptor->get(), head.data(), head.size(), 0);
    // Only the bytes actually read are examined, so a file shorter than eight bytes is handled
    // too. A failed read falls through to the renderer.
    if (got >= 0 && ImageFileReader::formatOf(std::span(head.data(), std::size_t(got)))) return loadInProcess(file);
    return renderOutOfProcess(file);
}

}  // namespace sorven::editors
