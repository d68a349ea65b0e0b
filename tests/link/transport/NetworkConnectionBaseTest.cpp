/*
 * Exercises what all links share, without a socket: publishing states and the connected flag,
 * decoding a received body, answering requests and matching answers to waiting requests. A
 * recording link takes the place of a transport. Tests pass an encoded body and its type straight
 * to decodeAndHandleResponse, then look at what the message publisher delivered and what the link
 * tried to send. The checks follow each call without waiting, so they rely on delivery being
 * finished when the call returns.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <type_traits>
#include <vector>

#include "kit/core/Log.h"
#include "kit/link/transport/NetworkConnection.h"
#include "kit/messages/SorvenMessageCodec.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

// The smallest concrete link: it records what the shared receive step sends
// back and keeps request completions the way a socket link does.
class RecordingConnection final : public NetworkConnection {
public:
    void start() override {}
    void cancel() override {}
    // The completion is registered under the ID the answer will carry, before the message is moved
    // away. For a message that expects no answer the completion is dropped and does not run.
    void send(SorvenMessage message, SendCompletion completion) override {
        if (auto id = expectedResponseID(message)) registerRequest(*id, completion);
        sent.push_back(std::move(message));
    }
    using NetworkConnection::pendingRequestCount;
    using NetworkConnection::setState;

    std::vector<SorvenMessage> sent;
};

ByteBuffer encode(const SorvenMessage& message) {
    auto body = SorvenMessageCodec::encode(message);
    EXPECT_TRUE(body.ok());
    return body.value();
}

class NetworkConnectionBaseTest : public ::testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }
    // GoogleTest builds a new fixture for each test, so each one begins with a link that has no
    // state, no pending request and nothing sent.
    std::shared_ptr<RecordingConnection> link = std::make_shared<RecordingConnection>();
};

TEST_F(NetworkConnectionBaseTest, FreshLinkPublishesItsInitialValues) {
    std::vector<bool> connected;
    std::vector<std::optional<NetworkConnectionState>> states;
    int messages = 0;
    auto a = link->isConnectedPublisher().sink([&](bool v) { connected.push_back(v); });
    auto b = link->statePublisher().sink([&](const auto& s) { states.push_back(s); });
    // Messages are events, not state: a fresh link has none to hand out.
    auto c = link->receivedMessagePublisher().sink([&](const auto&) { ++messages; });
    // Subscribing alone delivers the current flag and the current state, once each; no state has
    // been assigned yet.
    EXPECT_EQ(connected, std::vector<bool>{false});
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].has_value());
    EXPECT_EQ(messages, 0);
    EXPECT_NE(link->id(), std::make_shared<RecordingConnection>()->id());
}

TEST_F(NetworkConnectionBaseTest, EveryStateAssignmentPublishesTheConnectedFlag) {
    std::vector<bool> connected;
    // dropFirst() skips the value replayed on subscription, leaving only what the assignments
    // below cause.
    auto sub = link->isConnectedPublisher().dropFirst().sink([&](bool v) { connected.push_back(v); });
    link->setState(NetworkConnectionState::preparing());
    link->setState(NetworkConnectionState::preparing());
    link->setState(NetworkConnectionState::ready());
    EXPECT_TRUE(link->isConnected());
    link->setState(NetworkConnectionState::cancelled());
    // Four assignments give four values: preparing, preparing, ready and cancelled become false,
    // false, true, false. The repeated state is not collapsed, so subscribers may see the same
    // flag twice in a row.
    EXPECT_EQ(connected, (std::vector<bool>{false, false, true, false}));
}

TEST_F(NetworkConnectionBaseTest, StateEquality) {
    using S = NetworkConnectionState;
    // Equality looks at the kind and at the error carried, so the same error in `waiting` and in
    // `failed` still makes two different states.
    auto refused = std::make_error_code(std::errc::connection_refused);
    EXPECT_EQ(S::waiting(refused), S::waiting(refused));
    EXPECT_NE(S::waiting(refused), S::waiting(std::make_error_code(std::errc::timed_out)));
    // Different categories, same text: the failures read the same.
    std::error_code generic(ECONNRESET, std::generic_category());
    std::error_code system(ECONNRESET, std::system_category());
    EXPECT_EQ(S::failed(generic), S::failed(system));
    EXPECT_NE(S::failed(generic), S::waiting(generic));
    EXPECT_EQ(S::ready(), S::ready());
    EXPECT_NE(S::ready(), S::preparing());
}

TEST_F(NetworkConnectionBaseTest, ReceivedFileDataIsPublishedAndAnswered) {
    FileData file(ByteBuffer::copy(std::string_view("hello")), "/tmp/a.txt", 5);
    std::vector<std::optional<SorvenMessage>> received;
    auto sub = link->receivedMessagePublisher().sink([&](const auto& m) { received.push_back(m); });

    // The body goes in without its frame header; the type travels beside it. This one call both
    // publishes the message and sends the answer.
    link->decodeAndHandleResponse(encode(file), SorvenMessageType::fileData);

    ASSERT_EQ(received.size(), 1u);
    ASSERT_TRUE(received[0] && std::holds_alternative<FileData>(*received[0]));
    EXPECT_EQ(std::get<FileData>(*received[0]), file);
    ASSERT_EQ(link->sent.size(), 1u);
    auto* answer = std::get_if<Response>(&link->sent[0]);
    ASSERT_NE(answer, nullptr);
    // The answer repeats the request's ID, which is how the sender finds the completion that is
    // waiting for it.
    EXPECT_EQ(answer->id, file.id);
    EXPECT_TRUE(answer->success);
}

TEST_F(NetworkConnectionBaseTest, InvalidKindPublishesNothingAndAnswersNothing) {
    // Delivered before anyone subscribes. Messages are not replayed, so this one must not turn up
    // in `present` below.
    link->decodeAndHandleResponse(encode(Response(makeUuidBytes(), true)), SorvenMessageType::response);
    std::vector<bool> present;
    auto sub = link->receivedMessagePublisher().sink([&](const auto& m) { present.push_back(m.has_value()); });
    link->decodeAndHandleResponse(ByteBuffer::copy(std::string_view("whatever")), SorvenMessageType::invalid);
    // The subscriber does get one event, an empty optional, so sinks have to check for a value
    // before using it. An undecodable body, by contrast, causes no event.
    EXPECT_EQ(present, std::vector<bool>{false});
    EXPECT_TRUE(link->sent.empty());
}

TEST_F(NetworkConnectionBaseTest, UndecodableBodyIsLoggedAndPublishesNothing) {
    DALMessage dal("Meeting", DALMessage::Command::start);
    link->decodeAndHandleResponse(encode(dal), SorvenMessageType::dalMessage);

    std::vector<std::string> errors;
    auto logs = Log::logs().sink([&](const Log::Entry& e) {
        if (e.level == Log::Level::error) errors.push_back(e.message);
    });
    // Counts events of either sort, so an empty optional would fail the test as well.
    int published = 0;
    auto sub = link->receivedMessagePublisher().sink([&](const auto&) { ++published; });
    // A request for the device (an empty dictionary) lacks the DAL message's keys.
    link->decodeAndHandleResponse(encode(RequestNetworkDevice()), SorvenMessageType::dalMessage);

    EXPECT_EQ(published, 0);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 tests for a prefix; the decoder's own wording after it is left open.
    EXPECT_EQ(errors[0].rfind("Error decoding message: ", 0), 0u) << errors[0];
    EXPECT_TRUE(link->sent.empty());
}

// The answer completes the waiting request once, and a refusal is reported
// as a failure rather than as success.
TEST_F(NetworkConnectionBaseTest, ResponsesCompleteTheirRequests) {
    struct Case {
        bool success;
        bool expectError;
    };
    for (Case c : {Case{true, false}, Case{false, true}}) {
        FileData request(ByteBuffer(), "x", 0);
        std::vector<std::optional<NetworkError>> outcomes;
        link->send(request, [&](const std::optional<NetworkError>& e) { outcomes.push_back(e); });
        EXPECT_EQ(link->pendingRequestCount(), 1u);

        // A fresh UUID matches no pending request, so the one registered above has to stay in
        // place.
        link->decodeAndHandleResponse(encode(Response(makeUuidBytes(), true)), SorvenMessageType::response);
        EXPECT_TRUE(outcomes.empty()) << "an answer to another request completes nothing";

        auto answer = encode(Response(request.id, c.success));
        link->decodeAndHandleResponse(answer, SorvenMessageType::response);
        // The same answer a second time: the first removed the request, so this one finds nothing
        // to complete and `outcomes` stays at one entry.
        link->decodeAndHandleResponse(answer, SorvenMessageType::response);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].has_value(), c.expectError);
        EXPECT_EQ(link->pendingRequestCount(), 0u);
    }
}

// A link that leaves out starting, stopping or sending does not compile.
struct WithoutOperations : NetworkConnection {};
// Checked while compiling; it holds as long as NetworkConnection keeps at least one pure virtual
// function that the struct does not define.
static_assert(std::is_abstract_v<WithoutOperations>);

}  // namespace
}  // namespace sorven
