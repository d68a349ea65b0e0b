// Run-once by text key, process-wide. The key is recorded before the block
// runs, so a block that asks again for its own key runs nothing (the lock is
// recursive). Log-once shares this registry.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sorven {

struct SorvenOnceToken {
    static SorvenOnceToken sorven(std::string text) { return SorvenOnceToken{std::move(text)}; }
    std::string text;
};

// Runs `block` unless the key "co.sorven.once." + token.text ran before.
void once(const SorvenOnceToken& token, const std::function<void()>& block);

}  // namespace sorven
