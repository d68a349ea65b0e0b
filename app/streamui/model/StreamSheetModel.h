// The stream sheet's state and what its controls do: the server address
// (the "streamURL" setting) and key (the keychain, written on every edit,
// the empty key included), whether the key is shown, and the broadcast's
// four states. It starts and ends the broadcast and follows the
// broadcaster's answers; a start that gets no answer within
// `connectTimeout` is abandoned, so the sheet never stays waiting. The
// keychain is read and written off the main loop: the stored key shows
// once it has been read (unless the user typed one first), and a key the
// keychain did not keep still serves this session, which the sheet's
// message says. A start that does not go live says why.
//
// Owned by the sheet on the main loop, made on its thread; every method runs
// there. The
// broadcaster's and audio router's streams are moved onto the main loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/shared/MainThread.h"
#include "app/streamui/model/StreamButtonLook.h"
#include "kit/account/AnalyticsClient.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven::streamui {

class StreamSheetModel {
public:
    struct Environment {
        Executor* main = nullptr;
        std::function<void()> startStream;
        // Why the last start was refused before connecting (no key, a key
        // that could not be read or sent); empty when it tried the server.
        std::function<std::string()> startRefusal;
        // The broadcast's duration in seconds, from its start request.
        std::function<double()> endStream;
        AnyPublisher<bool> isBroadcasting;
        // Why the broadcast ended when the user did not end it (empty: no
        // reason known); read once it has.
        std::function<std::string()> endedBecause;
        // Whether the audio router has a current microphone.
        AnyPublisher<bool> hasAudioInput;
        std::function<std::string()> readStreamURL;
        std::function<void(const std::string&)> writeStreamURL;
        // Reads the stored key off the main loop and answers on it
        // (nothing: none stored, or it could not be read).
        std::function<void(std::function<void(std::optional<std::string>)>)> loadStreamKey;
        // Stores the key off the main loop; `done` answers on the main loop
        // with why the keychain did not keep it (it then serves this
        // session only), or nothing.
        std::function<void(const std::string& key, std::function<void(std::optional<std::string> failure)> done)>
            storeStreamKey;
        std::function<bool()> watermarkOn;
        std::function<void(const std::string& event, const std::optional<AnalyticsProperties>& properties)> track;
        Duration connectTimeout = std::chrono::seconds(15);
    };

    static constexpr const char* connectFailedMessage = "Could not connect to the stream server.";
    static constexpr const char* connectTimedOutMessage = "The stream server did not answer.";
    static constexpr const char* keyNotKeptMessage =
        "The stream key will be used until Sorven quits but not remembered: ";
    static constexpr const char* streamStoppedMessage = "The stream stopped.";

    StreamSheetModel(Environment environment, bool isLive, std::string streamKey);
    ~StreamSheetModel();
    StreamSheetModel(const StreamSheetModel&) = delete;
    StreamSheetModel& operator=(const StreamSheetModel&) = delete;

    // Subscribes to the broadcaster and the audio router; `changed` runs
    // after every change of what the sheet shows.
    void start(std::function<void()> changed);

    bool isLive() const { return isLive_; }
    bool isLoading() const { return isLoading_; }
    bool isStreamKeySecured() const { return isStreamKeySecured_; }
    bool hasAudioInput() const { return hasAudioInput_; }
    const std::string& streamURL() const { return streamURL_; }
    const std::string& streamKey() const { return streamKey_; }
    // Why the last start did not go live, or why the broadcast ended
    // without the user; empty otherwise.
    const std::string& message() const { return message_; }
    // Broadcasts that ended without the user so far: the sheet shows itself
    // for each, so the window never looks live for a stream that is not.
    std::uint64_t interruptions() const { return interruptions_; }
    StreamSheetPhase phase() const { return streamSheetPhase(isLive_, isLoading_); }
    StreamButtonLook buttonLook() const;

    void setStreamURL(const std::string& url);
    void setStreamKey(const std::string& key);
    void setStreamKeySecured(bool secured);
    // "Close": the key is hidden again, nothing else changes.
    void close();
    // The stream button.
    void pressStream();

private:
    void broadcastingChanged(bool live, std::uint64_t sequence);
    void storedKeyArrived(std::optional<std::string> key);
    void keyStored(std::optional<std::string> failure, std::uint64_t edit);
    void connectTimedOut();
    // The broadcast ended while live, not by the user's hand.
    void streamInterrupted();
    void cancelTimeout();
    void notify();

    Environment environment_;
    MainThread mainThread_;
    bool isLive_;
    bool isLoading_ = false;
    bool isStreamKeySecured_ = true;
    bool hasAudioInput_ = true;
    std::string streamURL_;
    std::string streamKey_;
    // Edits of the key so far: the stored key that arrives after one is
    // older than what the user typed, and only the last edit's store speaks.
    std::uint64_t keyEdits_ = 0;
    std::string message_;
    std::uint64_t interruptions_ = 0;
    // From a start request until the broadcaster's first answer to it.
    bool waitingForStart_ = false;
    // Values the broadcaster published so far, counted where it publishes,
    // and the count at the last start request: a value published before
    // the request (the current one, delivered late) is no answer to it.
    std::shared_ptr<std::atomic<std::uint64_t>> published_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t publishedAtStart_ = 0;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    std::shared_ptr<CancelFlag> timeoutFlag_;
    std::function<void()> changed_;
    CancellableSet cancellables_;
};

}  // namespace sorven::streamui
