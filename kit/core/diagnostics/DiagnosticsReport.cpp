/*
 * Turns the profile from SystemProfile::collect into text and delivers it. The synchronous forms
 * fetch, check and render, and signal a missing profile by an exception. The asynchronous form
 * runs them on one queue shared by all reports, turns a std::exception into an Outcome and posts
 * that to the caller's executor. The clipboard form sits on top of it with the main loop as that
 * executor, so the clipboard is touched only there.
 */
#include "kit/core/diagnostics/DiagnosticsReport.h"

#include <algorithm>

#include "kit/core/BuildInfo.h"
#include "kit/core/Log.h"
#include "kit/core/diagnostics/Clipboard.h"
#include "kit/core/helpers/PrettyPrinters.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/MainLoop.h"

namespace sorven {

namespace {

const std::string rule = "-----------------------------\n";

// Reading the system blocks; it gets a queue of its own, off every loop.
DispatchQueue& reportQueue() {
    // Allocated once and never deleted, so no destructor runs at exit while a report may still be
    // in progress.
    static auto* queue = new DispatchQueue("co.sorven.DiagnosticsReport");
    return *queue;
}

}  // namespace

const std::array<DiagnosticsReport::Section, 7>& DiagnosticsReport::sections() {
    // The order here is the order of the sections in the report. Each key must match one that
    // SystemProfile::collect fills, or its section is silently left out.
    static const std::array<Section, 7> table{{
        {"SPSoftwareDataType", "System software"},
        {"SPHardwareDataType", "Hardware"},
        {"SPDisplaysDataType", "Displays"},
        {"SPAudioDataType", "Audio inputs"},
        {"SPCameraDataType", "Camera"},
        {"SPMemoryDataType", "Memory"},
        {"SPNVMeDataType", "NVMe"},
    }};
    return table;
}

std::optional<nlohmann::json> DiagnosticsReport::fetchSystemDebugInfo(const SystemProfile::Sources& sources) {
    try {
        nlohmann::json profile = SystemProfile::collect(sources);
        if (!profile.is_object()) return std::nullopt;
        return profile;
    } catch (const std::exception& error) {
        Log::warning(std::string("Reading the system profile failed: ") + error.what());
        return std::nullopt;
    }
}

std::string DiagnosticsReport::makeSystemDebugInfoString(const std::optional<nlohmann::json>& profile) {
    // An empty object passes this check and gives a report with just the product header; a missing
    // or non-object profile throws.
    if (!profile || !profile->is_object()) throw DiagnosticsError("Failed to fetch system info");
    std::string body;
    bool first = true;
    for (const auto& [key, title] : sections()) {
        const auto it = profile->find(key);
        if (it == profile->end() || !it->is_array() || it->empty()) continue;
        if (!std::all_of(it->begin(), it->end(), [](const auto& e) { return e.is_object(); })) continue;
        // Just the first dictionary of a section is printed; collect wraps each section in an
        // array of one.
        const auto rendered = prettyPrintUnknown(it->front(), 0);
        if (!rendered) continue;
        if (!first) body += "\n";
        first = false;
        body += rule + std::string(title) + "\n" + rule + *rendered + "\n";
    }
    return rule + "Sorven App\n" + rule + "V. " + BuildInfo::version() + " build number " + BuildInfo::buildNumber() +
           "\n\n" + body;
}

std::string DiagnosticsReport::makeSystemDebugInfoString() { return makeSystemDebugInfoString(fetchSystemDebugInfo()); }

void DiagnosticsReport::makeSystemDebugInfoStringAsync(Executor& deliverOn, std::function<void(Outcome)> completion) {
    reportQueue().post([&deliverOn, completion = std::move(completion)]() mutable {
        Outcome outcome;
        try {
            outcome.report = makeSystemDebugInfoString();
        } catch (const std::exception& error) {
            // The exception ends here, on the queue, so its text travels in the outcome while
            // report stays empty.
            outcome.error = error.what();
        }
        deliverOn.post([completion = std::move(completion), outcome = std::move(outcome)]() mutable {
            completion(std::move(outcome));
        });
    });
}

void DiagnosticsReport::copySystemDebugInfoToClipboard(std::function<void(std::string)> completion) {
    makeSystemDebugInfoStringAsync(MainLoop::shared(), [completion = std::move(completion)](Outcome outcome) {
        if (!outcome.report) return completion(outcome.error);
        const auto clipboard = Clipboard::general();
        if (!clipboard) {
            Log::warning("No clipboard to copy the diagnostics report to", true);
            return completion("No clipboard available");
        }
        // The old contents go only once both a report and a clipboard are at hand.
        clipboard->clearContents();
        clipboard->setString(*outcome.report);
        completion({});
    });
}

}  // namespace sorven
