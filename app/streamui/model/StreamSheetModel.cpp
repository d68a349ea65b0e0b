/*
 * Drives the stream sheet as a small state machine over isLive_ and isLoading_. A press sets
 * loading and asks the broadcaster to start or end; the published answer, hopped to the main loop,
 * settles the state in broadcastingChanged, and a start can also be settled by connectTimedOut.
 * Key loads and stores answer through callbacks checked against keyEdits_. Changes reach the sheet
 * through notify, which does nothing until start has supplied the callback.
 */
#include "app/streamui/model/StreamSheetModel.h"

#include "app/model/shared/RunOnMain.h"
#include "app/streamui/model/StreamEndedURL.h"

namespace sorven::streamui {

// environment_ is declared before mainThread_, so the executor is read from the member after the
// move, not from the emptied parameter.
StreamSheetModel::StreamSheetModel(Environment environment, bool isLive, std::string streamKey)
    : environment_(std::move(environment)),
      mainThread_(environment_.main),
      isLive_(isLive),
      streamKey_(std::move(streamKey)) {
    streamURL_ = environment_.readStreamURL ? environment_.readStreamURL() : std::string();
}

StreamSheetModel::~StreamSheetModel() {
    // Expiring the owner comes first, so hops still queued hold a dead weak reference while the
    // timeout and subscriptions are cancelled.
    lifetime_.reset();
    cancelTimeout();
    cancellables_.cancelAll();
}

void StreamSheetModel::start(std::function<void()> changed) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    changed_ = std::move(changed);
    // environment_.main must not be null: it is dereferenced here and in pressStream.
    Executor& main = *environment_.main;
    // The subscriptions end with the model (cancelled in its destructor,
    // before its fields go), so `this` outlives every delivery.
    cancellables_.insert(environment_.isBroadcasting.sink(
        [this, &main, published = published_, owner = std::weak_ptr<int>(lifetime_)](const bool& live) {
            // Counted on the publishing thread, before the hop, so the number tells when the value
            // was published rather than when it arrived. The lambda shares ownership of the
            // counter and needs no model field for it.
            const std::uint64_t sequence = ++*published;
            runOnMain(
                &main, owner, [this, live, sequence] { broadcastingChanged(live, sequence); }, MainHop::alwaysPost);
        }));
    cancellables_.insert(environment_.hasAudioInput.receiveOn(main).sink([this](const bool& present) {
        hasAudioInput_ = present;
        notify();
    }));
    if (environment_.loadStreamKey)
        environment_.loadStreamKey(
            [this, &main, owner = std::weak_ptr<int>(lifetime_)](std::optional<std::string> key) mutable {
                runOnMain(&main, owner, [this, key = std::move(key)]() mutable { storedKeyArrived(std::move(key)); });
            });
}

void StreamSheetModel::storedKeyArrived(std::optional<std::string> key) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Without a stored key the one given to the constructor stays.
    if (keyEdits_ > 0 || !key) return;
    streamKey_ = std::move(*key);
    notify();
}

void StreamSheetModel::keyStored(std::optional<std::string> failure, std::uint64_t edit) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // After typing "a" (edit 1) and "ab" (edit 2), the answer for edit 1 finds keyEdits_ at 2 and
    // is dropped.
    if (edit != keyEdits_) return;
    // A successful store clears only its own earlier warning, recognised by its prefix; a connect
    // failure on display stays.
    const bool saidBefore = message_.starts_with(keyNotKeptMessage);
    if (failure)
        message_ = keyNotKeptMessage + *failure;
    else if (saidBefore)
        message_.clear();
    if (failure || saidBefore) notify();
}

StreamButtonLook StreamSheetModel::buttonLook() const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    return streamButtonLook(isLive_, isLoading_, streamURL_.empty(), streamKey_.empty());
}

void StreamSheetModel::setStreamURL(const std::string& url) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // The fields are locked while starting, live and ending, so the address stays what it was when
    // the broadcast was requested.
    if (!buttonLook().fieldsEnabled || url == streamURL_) return;
    streamURL_ = url;
    if (environment_.writeStreamURL) environment_.writeStreamURL(url);
    notify();
}

void StreamSheetModel::setStreamKey(const std::string& key) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!buttonLook().fieldsEnabled || key == streamKey_) return;
    streamKey_ = key;
    const std::uint64_t edit = ++keyEdits_;
    // Stored on every edit, the empty key too, so the broadcaster reads what
    // the field shows.
    if (environment_.storeStreamKey)
        environment_.storeStreamKey(key, [this, main = environment_.main, owner = std::weak_ptr<int>(lifetime_),
                                          edit](std::optional<std::string> failure) mutable {
            runOnMain(main, owner,
                      [this, failure = std::move(failure), edit]() mutable { keyStored(std::move(failure), edit); });
        });
    notify();
}

void StreamSheetModel::setStreamKeySecured(bool secured) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (secured == isStreamKeySecured_) return;
    isStreamKeySecured_ = secured;
    notify();
}

void StreamSheetModel::close() { setStreamKeySecured(true); }

void StreamSheetModel::pressStream() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!buttonLook().enabled) return;
    isStreamKeySecured_ = true;
    isLoading_ = true;
    message_.clear();
    if (isLive_) {
        notify();
        // Ends first because the event below needs the returned duration. Loading stays set until
        // broadcastingChanged gets the broadcaster's next value.
        const double duration = environment_.endStream ? environment_.endStream() : 0.0;
        if (environment_.track) {
            const bool watermark = environment_.watermarkOn && environment_.watermarkOn();
            environment_.track("stream_ended", AnalyticsProperties{
                                                   {"watermark", std::string(watermark ? "true" : "false")},
                                                   {"streamURL", streamEndedURL(streamURL_, streamKey_)},
                                                   {"duration", duration},
                                               });
        }
        return;
    }
    waitingForStart_ = true;
    // Must be read before startStream: a refusal published during that call then has a higher
    // number and counts as the answer. Read afterwards, it would be ignored and the sheet would
    // wait for the timeout.
    publishedAtStart_ = published_->load();
    cancelTimeout();
    timeoutFlag_ = std::make_shared<CancelFlag>();
    // The callback holds a bare this, so the flag has to be cancelled before the model goes, which
    // the destructor does.
    environment_.main->postAfter(
        environment_.connectTimeout, [this] { connectTimedOut(); }, timeoutFlag_);
    notify();
    if (environment_.startStream) environment_.startStream();
}

void StreamSheetModel::broadcastingChanged(bool live, std::uint64_t sequence) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // If 3 values were published before the press, number 3 arriving late is skipped and number 4
    // is the answer.
    if (waitingForStart_ && sequence <= publishedAtStart_) return;
    // Has to run before the flags below change. An end the user asked for has isLoading_ set, and
    // a repeated false finds isLive_ already false, so neither counts as an interruption.
    if (!waitingForStart_ && isLive_ && !isLoading_ && !live) streamInterrupted();
    if (waitingForStart_) {
        waitingForStart_ = false;
        cancelTimeout();
        if (!live) {
            const std::string refusal = environment_.startRefusal ? environment_.startRefusal() : std::string();
            message_ = refusal.empty() ? connectFailedMessage : refusal;
        }
    }
    isLive_ = live;
    isLoading_ = false;
    notify();
}

void StreamSheetModel::streamInterrupted() {
    const std::string why = environment_.endedBecause ? environment_.endedBecause() : std::string();
    message_ = why.empty() ? streamStoppedMessage : why;
    ++interruptions_;
}

void StreamSheetModel::connectTimedOut() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!waitingForStart_) return;
    // Cleared before endStream, so the false that follows is taken neither as a failed start nor,
    // with isLive_ false, as an interruption, and the timeout message survives.
    waitingForStart_ = false;
    message_ = connectTimedOutMessage;
    // Abandons the connect; its false brings the sheet back to idle.
    if (environment_.endStream) environment_.endStream();
    isLive_ = false;
    isLoading_ = false;
    notify();
}

void StreamSheetModel::cancelTimeout() {
    if (timeoutFlag_) timeoutFlag_->cancel();
    timeoutFlag_.reset();
}

void StreamSheetModel::notify() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (changed_) changed_();
}

}  // namespace sorven::streamui
