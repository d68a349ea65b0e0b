// The analytics event client as the account code sees it: named events with
// flat properties, screen views, and the identification of the signed-in
// user. The
// application installs the real client; without one nothing is sent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace sorven {

using AnalyticsValue = std::variant<std::string, std::int64_t, bool, double>;
using AnalyticsProperties = std::map<std::string, AnalyticsValue>;

class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    // No properties is not the same as an empty dictionary.
    virtual void track(const std::string& event, const std::optional<AnalyticsProperties>& properties) = 0;
    virtual void identify(const std::string& userID, const AnalyticsProperties& traits) = 0;
    // A screen (a window) was shown. Clients that record no screen views
    // leave it out.
    virtual void screen(const std::string& /*name*/, const std::optional<AnalyticsProperties>& /*properties*/) {}
};

}  // namespace sorven
