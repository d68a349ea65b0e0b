// Global hot keys for tests: keeps each name's handlers and runs them on
// `press`, as a key down would.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/main/presenter/HotKeys.h"

namespace sorven::mainscreen {

class FakeHotKeys final : public HotKeys {
public:
    void onKeyDown(const std::string& name, std::function<void()> handler) override {
        names.push_back(name);
        handlers[name].push_back(std::move(handler));
    }
    // False when no handler has that name.
    bool press(const std::string& name) {
        auto found = handlers.find(name);
        if (found == handlers.end()) return false;
        for (auto& handler : found->second) handler();
        return true;
    }

    // In registration order.
    std::vector<std::string> names;
    std::map<std::string, std::vector<std::function<void()>>> handlers;
};

}  // namespace sorven::mainscreen
