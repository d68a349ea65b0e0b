/*
 * Keeps recorded requests behind a mutex and renders them as one text with spans to style. record
 * passes the texts through redactSecrets before storing them; interactions hands out a copy, so
 * renderAPILog can work on it without holding the lock.
 */
#include "app/debug/model/DebugAPIHelper.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "app/debug/model/Redaction.h"
#include "kit/platform/Mutex.h"

namespace sorven::debugwindow {

namespace {

// A missing text stays missing, so the log can still show it as such.
void redact(std::optional<std::string>& text) {
    if (text) text = redactSecrets(*text);
}

// The method, status code and date pass through unchanged.
DebugAPIHelper::APIInteraction redacted(DebugAPIHelper::APIInteraction interaction) {
    redact(interaction.urlRequest);
    redact(interaction.parameters);
    redact(interaction.response);
    return interaction;
}

constexpr std::string_view captions[] = {"Date:", "Request:", "Status code:", "Parameters:", "Response:"};
const std::string separator(60, '=');

}  // namespace

void DebugAPIHelper::record(APIInteraction interaction) {
    // Done before locking, so the mutex is held only for the append.
    auto kept = redacted(std::move(interaction));
    MutexLock lock(mutex_);
    interactions_.push_back(std::move(kept));
}

std::vector<DebugAPIHelper::APIInteraction> DebugAPIHelper::interactions() const {
    MutexLock lock(mutex_);
    return interactions_;
}

std::string formatAPIDate(std::chrono::system_clock::time_point date) {
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    // localtime_r fills the caller's own struct, so threads do not overwrite each other's result.
    localtime_r(&seconds, &local);
    char text[64];
    // tm_mon counts from 0 and tm_year from 1900: day 5 with tm_mon 2 starts "5-Mar-".
    std::snprintf(text, sizeof text, "%d-%s-%04d, %02d:%02d:%02d", local.tm_mday, months[local.tm_mon % 12],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

APILogText renderAPILog(const std::vector<DebugAPIHelper::APIInteraction>& interactions) {
    APILogText out;
    std::string& t = out.text;
    for (const auto& i : interactions) {
        std::string method = i.httpMethod.value_or("<?>");
        // Only the first letter changes: "get" becomes "Get". The cast to unsigned char is needed
        // because toupper is undefined for negative values.
        if (i.httpMethod && !method.empty())
            method[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(method[0])));
        t += "Date: " + (i.date ? formatAPIDate(*i.date) : std::string("<?>")) + "\n";
        t += "Request: " + method + " on " + i.urlRequest.value_or("<?>") + "\n";
        // A missing status code reads 0, while missing parameters drop their whole section.
        t += "Status code: " + std::to_string(i.statusCode.value_or(0)) + "\n";
        if (i.parameters) t += "Parameters: \n" + *i.parameters + "\n";
        t += "Response: \n" + i.response.value_or("<?>");
        t += "\n\n" + separator + "\n\n";
    }
    // Every occurrence is styled, as in any text the service sent back.
    for (std::string_view caption : captions)
        for (auto at = t.find(caption); at != std::string::npos; at = t.find(caption, at + caption.size()))
            out.highlights.push_back({at, caption.size(), false});
    // Spans are grouped by caption, then separators, not sorted by position, and count bytes of
    // the std::string, not characters. The search resumes behind each hit, so a run of 130 equals
    // signs gives two spans, 60 apart.
    for (auto at = t.find(separator); at != std::string::npos; at = t.find(separator, at + separator.size()))
        out.highlights.push_back({at, separator.size(), true});
    return out;
}

}  // namespace sorven::debugwindow
