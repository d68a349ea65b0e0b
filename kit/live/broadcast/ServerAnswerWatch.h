// Tells a stream server that stopped answering from one that is only slow,
// at any bitrate. The connection asks the server a question every
// `askEvery` (an RTMP ping, which the server's process answers with a few
// bytes) and shows the watch what the socket says: how far the server's
// end has acknowledged the stream, and how many bytes came back.
//
// The acknowledgements alone cannot tell: the kernel of a server whose
// process hangs keeps acknowledging until its receive buffer is full, which
// at the pause picture's few kilobytes a second takes minutes. An answer
// needs the server's process.
//
// Not every server answers pings, so a server is held to it only once it
// answered `answersToTrust` questions in a row, each before the next was
// due. From then on a question the server's end has taken (acknowledged up
// to its last byte: a question still waiting behind the stream in our own
// buffers is not the server's delay) that stays unanswered for longer than
// `answerLimit` means the server stopped answering.
//
// A plain value: its owner calls it from one thread at a time.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/platform/Clock.h"

namespace sorven {

class ServerAnswerWatch {
public:
    struct Limits {
        Duration askEvery;
        Duration answerLimit;
        int answersToTrust;
    };

    explicit ServerAnswerWatch(Limits limits) : limits_(limits) {}

    // From the start of a publication, with the bytes received so far.
    void reset(Instant now, std::uint64_t received) {
        received_ = received;
        lastAnswer_ = now;
        lastAsk_.reset();
        open_.reset();
        inARow_ = 0;
        trusted_ = false;
    }

    bool dueToAsk(Instant now) const { return !lastAsk_ || now - *lastAsk_ >= limits_.askEvery; }

    // A question went out; the stream's `end` (the count of bytes sent,
    // as the acknowledgements count them) is past its last byte.
    void asked(Instant now, std::uint64_t end) {
        lastAsk_ = now;
        if (!open_) {
            open_ = Question{end, std::nullopt};
            return;
        }
        // The last one is still unanswered: the run starts again. The
        // oldest open question stays the one that is timed.
        if (!trusted_) inARow_ = 0;
    }

    // What the socket says now: the bytes the server's end acknowledged
    // and the bytes it sent us. True once a server held to answering has
    // left a question it took unanswered for longer than the limit.
    bool silent(Instant now, std::uint64_t acknowledged, std::uint64_t received) {
        if (received != received_) {
            received_ = received;
            lastAnswer_ = now;
            if (open_ && !trusted_ && ++inARow_ >= limits_.answersToTrust) trusted_ = true;
            open_.reset();
        }
        if (open_ && !open_->takenAt && acknowledged >= open_->end) open_->takenAt = now;
        return trusted_ && open_ && open_->takenAt && now - *open_->takenAt > limits_.answerLimit;
    }

    // Whether the server is held to answering.
    bool trusted() const { return trusted_; }
    // How long the server has sent nothing (since the start, before any).
    Duration sinceLastAnswer(Instant now) const { return now - lastAnswer_; }

private:
    struct Question {
        std::uint64_t end;
        std::optional<Instant> takenAt;
    };

    Limits limits_;
    std::uint64_t received_ = 0;
    Instant lastAnswer_{};
    std::optional<Instant> lastAsk_;
    std::optional<Question> open_;
    int inARow_ = 0;
    bool trusted_ = false;
};

}  // namespace sorven
