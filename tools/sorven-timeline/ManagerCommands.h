// The commands of sorven-timeline that run a timeline manager over a
// package: they open it as the last opened project (as the application
// would, so they write that setting) and print one JSON line per event.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace sorven::tool {

// Replays every clip from the first with real movie players: a line per
// clip start, clip end and state change; ends when the state is live again
// or after `seconds`.
int replay(const std::filesystem::path& package, const std::string& loopMode, double seconds);
// Saves again and again, the last clip's title set to "save N" each time; a
// line per save. Runs until killed, or `count` saves.
int saveLoop(const std::filesystem::path& package, std::optional<std::uint64_t> count);

}  // namespace sorven::tool
