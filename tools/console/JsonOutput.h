// What the tools print for programs: one JSON object a line on standard
// output. The text in it comes from files and peers and may be any bytes:
// what is not UTF-8 is replaced, where a plain dump would throw and the
// tool end with SIGABRT in the middle of saying what went wrong.
#pragma once

#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

namespace sorven::tools {

inline std::string jsonText(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline void printJsonLine(const nlohmann::json& value) { std::cout << jsonText(value) << std::endl; }

// Runs a tool's work; an exception it lets out ends the tool with an error
// line and status 1, never with SIGABRT and nothing said.
template <class Work>
int runGuarded(Work&& work) noexcept {
    try {
        return work();
    } catch (const std::exception& error) {
        printJsonLine({{"ok", false}, {"error", std::string("The tool failed: ") + error.what()}});
    } catch (...) {
        printJsonLine({{"ok", false}, {"error", "The tool failed."}});
    }
    return 1;
}

}  // namespace sorven::tools
