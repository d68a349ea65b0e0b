// The status events an RTMP connection reports to its listeners: a record
// whose data is, for the events this client makes, an object with the RTMP
// status code under "code" and a level under "level". Listeners must accept
// any data: an event without a text code means nothing to them.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace sorven {

namespace RtmpStatusCode {
// The server accepted the connection and the stream is published.
inline constexpr std::string_view connectSuccess = "NetConnection.Connect.Success";
// The server could not be reached, or refused the connection or the stream.
inline constexpr std::string_view connectFailed = "NetConnection.Connect.Failed";
// An established connection ended: a write failed or the server closed it.
inline constexpr std::string_view connectClosed = "NetConnection.Connect.Closed";
}  // namespace RtmpStatusCode

// Why an established connection ended, as its "description" says it.
namespace RtmpEndReason {
inline constexpr std::string_view stoppedAnswering = "The stream server stopped answering.";
inline constexpr std::string_view closedConnection = "The stream server closed the connection.";
inline constexpr std::string_view connectionLost = "The connection to the stream server was lost.";
inline constexpr std::string_view sentNothing = "Nothing was sent to the stream server for several seconds.";
inline constexpr std::string_view endNotDelivered = "The end of the stream did not reach the stream server.";
}  // namespace RtmpEndReason

struct RtmpStatusEvent {
    nlohmann::json data;

    static RtmpStatusEvent withCode(std::string_view code, std::string_view level, std::string_view description = {}) {
        nlohmann::json data{{"code", code}, {"level", level}};
        if (!description.empty()) data["description"] = description;
        return {std::move(data)};
    }
};

}  // namespace sorven
