// Free file names by a three-digit counter in the name: Clip.mov becomes
// Clip_001.mov (or 001_Clip.mov for recordings, which count at the front),
// then Clip_002.mov, and so on until the name is free. Counters grow past
// three digits when they must (Clip_999 is followed by Clip_1000).
#pragma once

#include <filesystem>
#include <optional>

#include "kit/core/helpers/Incrementer.h"

namespace sorven {

// A name in the same folder with the same extension that carries a counter
// and names no existing item. A free name that already has a counter is
// returned as it is; a free name without one still gets 001. Only a name:
// another process may take it before the caller does (see below).
std::filesystem::path sameOrIncremented(const std::filesystem::path& path, IncrementerMode mode);

enum class CountedItem { file, directory };

// Creates an empty file (or a folder) under the next free counted name and
// returns its path. Creation is exclusive, so a parallel writer that took the
// same name first only moves this one on to the next number. Nothing, after
// logging, when the folder does not allow creating it.
std::optional<std::filesystem::path> createSameOrIncremented(const std::filesystem::path& path, IncrementerMode mode,
                                                             CountedItem kind = CountedItem::file);

}  // namespace sorven
