/*
 * Serves two link addresses, each read from its own setting on every call, with a built-in address
 * as the fallback.
 */
#include "app/model/uikit/AboutLinks.h"

#include "kit/settings/StandardDefaults.h"

namespace sorven {

namespace {

// A missing value becomes an empty string first, so one test covers both cases; other text is
// returned as stored.
std::string orDefault(const UserDefault<std::string>& setting, const char* fallback) {
    std::string address = setting.wrappedValue().value_or("");
    return address.empty() ? fallback : address;
}

}  // namespace

UserDefault<std::string>& AboutLinks::websiteSetting() {
    // Created on first use and never deleted, so the reference stays valid until the process ends.
    static auto* setting = new UserDefault<std::string>("websiteURL", std::string(defaultWebsite), standardDefaults());
    return *setting;
}

UserDefault<std::string>& AboutLinks::releaseNotesSetting() {
    static auto* setting =
        new UserDefault<std::string>("releaseNotesURL", std::string(defaultReleaseNotes), standardDefaults());
    return *setting;
}

std::string AboutLinks::website() { return orDefault(websiteSetting(), defaultWebsite); }
std::string AboutLinks::releaseNotes() { return orDefault(releaseNotesSetting(), defaultReleaseNotes); }

}  // namespace sorven
