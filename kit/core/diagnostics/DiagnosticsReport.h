// The plain-text report a user copies for support: the product and its
// version and build, then the sections of the system profile (software,
// hardware, displays, audio inputs, cameras, memory, NVMe drives) that the
// machine has something to say about. Building it reads the system and may
// run a helper program, so the asynchronous forms do that off the caller's
// loop; every helper runs under a time-out.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/core/diagnostics/SystemProfile.h"
#include "kit/platform/Executor.h"

namespace sorven {

class DiagnosticsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DiagnosticsReport {
public:
    struct Section {
        std::string_view key;    // the profile key
        std::string_view title;  // the heading in the report
    };
    static const std::array<Section, 7>& sections();

    // The profile of this machine (see SystemProfile); nothing when it
    // could not be read at all.
    static std::optional<nlohmann::json> fetchSystemDebugInfo(const SystemProfile::Sources& sources = {});

    // The report for a profile; throws DiagnosticsError("Failed to fetch
    // system info") when there is none.
    static std::string makeSystemDebugInfoString(const std::optional<nlohmann::json>& profile);
    // The report for this machine.
    static std::string makeSystemDebugInfoString();

    // Either the report or the error's text.
    struct Outcome {
        std::optional<std::string> report;
        std::string error;
    };
    // Builds the report off the caller's loop and hands the outcome to
    // `completion` on `deliverOn`, which must outlive the call.
    static void makeSystemDebugInfoStringAsync(Executor& deliverOn, std::function<void(Outcome)> completion);
    // Builds the report off the main loop, then on the main loop replaces
    // the general clipboard's contents with it. On failure (no report, no
    // clipboard installed) the clipboard is left as it was and `completion`
    // gets the error text; on success an empty text.
    static void copySystemDebugInfoToClipboard(std::function<void(std::string error)> completion);
};

}  // namespace sorven
