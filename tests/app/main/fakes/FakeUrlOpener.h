// Records the addresses it is asked to open.
#pragma once

#include <string>
#include <vector>

#include "app/model/uikit/UrlOpener.h"

namespace sorven::mainscreen {

class FakeUrlOpener final : public UrlOpener {
public:
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

}  // namespace sorven::mainscreen
