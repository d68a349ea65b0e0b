// The connection of our RTMP client: it opens an RTMP (or RTMPS) URL with
// libavformat, publishes the bound stream as FLV and reports the outcome to
// its listeners as status events: "NetConnection.Connect.Success" once the
// server took the stream's header, "NetConnection.Connect.Failed" when the
// open failed, "NetConnection.Connect.Closed" when a write failed or the
// server closed the connection. `close()` ends the publication cleanly
// (what was appended is sent, the encoders flushed, the trailer written,
// the peer has taken every byte) and reports nothing; when any of that
// fails the stream did not arrive in full, and the close reports the
// connection closed.
//
// A peer that stops taking the stream is noticed within seconds, long
// before the socket's buffers are full: each write (of a packet, the
// trailer, the close) has a deadline, and so has the peer's acknowledgement
// of what waits in the socket. A server whose process hangs while its
// kernel still acknowledges is noticed by the pings it no longer answers
// (`ServerAnswerWatch`), whatever the bitrate.
//
// All network and codec work runs on the connection's own thread queue
// ("co.sorven.RTMPStream"); listeners are called there (and on the caller's
// thread for `endQuiet()`). Public members may
// be called from any thread and never wait for the network.
//
// The stream name is the stream key, a secret: it is masked in every log
// line and FFmpeg message, and libavformat may open nothing but rtmp and
// rtmps (with the tcp and tls beneath them).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/live/broadcast/RtmpStatus.h"
#include "kit/live/broadcast/SecretMasking.h"
#include "kit/live/broadcast/ServerAnswerWatch.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/ThreadQueue.h"

struct AVFormatContext;
struct AVPacket;
struct AVRational;

namespace sorven {

class RtmpStream;

class RtmpConnection {
public:
    using StatusListener = std::function<void(const RtmpStatusEvent& event)>;

    // The server is pinged this often while the stream runs. One that
    // answered the first pings and then leaves one its end took unanswered
    // for `answerLimit` has stopped answering: noticed at most
    // `pingEvery` + `answerLimit` after it stops.
    static constexpr Duration pingEvery = std::chrono::seconds(2);
    static constexpr Duration answerLimit = std::chrono::seconds(8);
    static constexpr int answersToTrust = 3;

    // `verboseFFmpegLog` lets FFmpeg's debug messages through to our debug
    // log (masked like all others).
    explicit RtmpConnection(bool verboseFFmpegLog = false);
    ~RtmpConnection();
    RtmpConnection(const RtmpConnection&) = delete;
    RtmpConnection& operator=(const RtmpConnection&) = delete;

    void addEventListener(StatusListener listener);

    // Connects to `serverURL` and publishes the bound stream live under
    // `streamName`, which travels as the stream's name exactly as given,
    // never as part of the URL: no character of it (a space, "?", "/",
    // "%", ".flv" at its end) changes what the URL says or the name the
    // server is told. The application and any further path of the server
    // URL stay as they would be in `serverURL` + "/" + `streamName`. A URL
    // whose scheme is not rtmp or rtmps, or a name `streamNameProblem`
    // refuses, fails without any I/O.
    void connect(const std::string& serverURL, const std::string& streamName);
    // Why `name` cannot be sent as a stream name (in words for the user),
    // or nothing: control characters, and text that is not UTF-8, have no
    // place in a name and usually come from a key pasted with a line break.
    static std::optional<std::string> streamNameProblem(std::string_view name);
    // Ends the publication; a connect still under way is abandoned.
    void close();

    bool connected() const { return connected_.load(); }
    // Bytes of packets handed to the server since the process began.
    std::uint64_t bytesSent() const { return bytesSent_.load(); }
    // Ends a publication that sends nothing, from any thread: reports the
    // connection closed at once (to the listeners, on the calling thread),
    // ends any I/O under way and lets the queue take the output apart.
    void endQuiet();
    // Waits until everything asked of the connection so far is done (a
    // close: the trailer written and the socket closed); false on timeout.
    // Never from a listener.
    bool waitUntilIdle(Duration timeout);
    const std::string& label() const;

private:
    friend class RtmpStream;
    struct OutputDeleter {
        void operator()(AVFormatContext* context) const;
    };

    void bind(RtmpStream* stream);
    // Runs `body` on the queue with FFmpeg's messages routed through ours.
    void post(std::function<void()> body);
    // On the queue:
    void open(std::uint64_t generation, const std::string& url, const std::string& streamName);
    void finish(std::uint64_t generation);
    // The time the next network call on the queue may block; FFmpeg's
    // waits end once it has passed. A zero duration abandons the I/O.
    void allowIO(Duration duration);
    // False once the peer acknowledged nothing for a write's deadline while
    // bytes wait for it (`waiting` bytes wait, `acknowledged` were taken).
    bool peerKeepsUp();
    bool acknowledgedInTime(std::uint64_t acknowledged, int waiting);
    // Why the server no longer takes the stream, for the log: it
    // acknowledges nothing, or stopped answering its pings; nothing while
    // it takes it.
    std::optional<std::string> serverStopped();
    // Sends the server a ping when one is due; a negative status when the
    // write failed.
    int askServerIfDue();
    // Waits until the peer acknowledged every byte sent; false when it
    // stopped taking them.
    bool peerTookEverything();
    // The text of a failed network call's status.
    std::string ioFailure(int status) const;
    // Writes a packet of track `index`, its times in `timeBase`. A failure
    // ends the connection and reports it closed.
    int write(AVPacket& packet, int index, const AVRational& timeBase);
    void teardown();
    // Closes the output at once, abandoning what it would still send.
    void dropOutput();
    // False when a newer connect or close made the event stale. A
    // `description` says in the user's words why the connection ended.
    bool report(std::string_view code, std::string_view level, std::uint64_t generation,
                std::string_view description = {});
    // Why a write that failed with `status` ended the stream, for the user.
    std::string_view endedBecause(int status) const;
    static int interrupted(void* self);

    ThreadQueue queue_;
    std::shared_ptr<FFmpegLogRoute> logRoute_;
    RtmpStream* stream_ = nullptr;
    std::unique_ptr<AVFormatContext, OutputDeleter> output_;  // queue
    std::uint64_t outputGeneration_ = 0;                      // queue
    std::optional<std::int64_t> firstDts_;                    // queue
    // FFmpeg's socket of the open output, when it could be told apart.
    int socket_ = -1;                     // queue
    std::uint64_t lastAcknowledged_ = 0;  // queue
    std::int64_t lastProgress_ = 0;       // queue, steady clock nanoseconds
    // Whether the socket tells the bytes it received (the server's answers).
    bool hearsAnswers_ = false;                                            // queue
    ServerAnswerWatch answers_{{pingEvery, answerLimit, answersToTrust}};  // queue
    // The time of the last sound packet handed on, in the stream's
    // milliseconds: the pings share its chunk stream, where time may not go
    // back.
    std::int64_t lastSoundMilliseconds_ = 0;  // queue
    // The output dropped after a close was asked for, before it ran.
    bool droppedUnreported_ = false;  // queue
    std::atomic<bool> connected_{false};
    std::atomic<std::uint64_t> bytesSent_{0};
    std::atomic<bool> aborting_{false};
    std::atomic<std::int64_t> ioDeadline_{0};  // steady clock, nanoseconds

    // A connect is current until the next connect or close; only the
    // current one may report, and reporting holds this lock so a close
    // cannot slip between the check and the listeners.
    RecursiveMutex statusMutex_;
    std::uint64_t generation_ SORVEN_GUARDED_BY(statusMutex_) = 0;
    std::vector<StatusListener> listeners_ SORVEN_GUARDED_BY(statusMutex_);
    ScopedTaskSafety safety_;
};

}  // namespace sorven
