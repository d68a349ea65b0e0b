// The maker's website and release notes the About window links to. Both are
// settings in the standard defaults ("websiteURL", "releaseNotesURL"), so a
// build for another site or a test needs no rebuild; an empty or missing
// setting gives the address the product ships with.
#pragma once

#include <string>

#include "kit/settings/UserDefault.h"

namespace sorven {

struct AboutLinks {
    static constexpr const char* defaultWebsite = "https://sorven.co";
    static constexpr const char* defaultReleaseNotes = "https://sorven.co/release-notes";

    static UserDefault<std::string>& websiteSetting();
    static UserDefault<std::string>& releaseNotesSetting();

    static std::string website();
    static std::string releaseNotes();
};

}  // namespace sorven
