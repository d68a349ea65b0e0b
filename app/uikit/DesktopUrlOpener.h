// The URL-opener port over the desktop: addresses go to the user's default
// browser. GUI thread only.
#pragma once

#include "app/model/uikit/UrlOpener.h"

namespace sorven {

class DesktopUrlOpener final : public UrlOpener {
public:
    void open(const std::string& url) override;
};

}  // namespace sorven
