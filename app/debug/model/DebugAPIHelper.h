// The store of recorded account-service requests that the API page shows;
// the application owns one. Every text is stripped of tokens,
// Authorization values and other credentials as it is recorded, so no
// secret is ever kept or shown. Nothing in the application records into it
// yet; the page shows whatever it holds.
//
// Thread-safe: recording and reading are serialised.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/platform/Mutex.h"

namespace sorven::debugwindow {

class DebugAPIHelper {
public:
    struct APIInteraction {
        std::optional<std::string> urlRequest;
        std::optional<std::string> httpMethod;
        std::optional<std::string> parameters;
        std::optional<std::int64_t> statusCode;
        std::optional<std::string> response;
        std::optional<std::chrono::system_clock::time_point> date;
    };

    // Keeps `interaction` with its secrets hidden.
    void record(APIInteraction interaction);
    std::vector<APIInteraction> interactions() const;

private:
    mutable Mutex mutex_;
    std::vector<APIInteraction> interactions_ SORVEN_GUARDED_BY(mutex_);
};

// The API page's text: each interaction's lines and a separator of 60
// equals signs, with where the captions and the separators are, for
// styling.
struct APILogText {
    struct Span {
        std::size_t start = 0;
        std::size_t length = 0;
        bool isSeparator = false;
    };
    std::string text;
    std::vector<Span> highlights;
};

// Dates in local time, "d-MMM-yyyy, HH:mm:ss"; "<?>" where a value is missing.
APILogText renderAPILog(const std::vector<DebugAPIHelper::APIInteraction>& interactions);
std::string formatAPIDate(std::chrono::system_clock::time_point date);

}  // namespace sorven::debugwindow
