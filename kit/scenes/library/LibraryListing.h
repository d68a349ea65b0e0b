// What the library shows of one folder, in two steps that the folder listing
// runs a moment apart: which entries are listed, then their records.
//
// Listed are the folder's direct entries, hidden ones included, except
// ".DS_Store", ".processing" and every folder whose extension is not exactly
// "sorven" (project packages are folders and stay; a link counts as what it
// points to, an entry of unknown kind as a file). Records carry the entry's
// own size (a link's, a package folder's entry, never its contents), its
// birth time, or its modification time where the file system records none,
// and are ordered newest first, ties in directory order.
//
// Plain functions of the file system, safe on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kit/messages/RecordingLibrary.h"

namespace sorven {

// The paths of the listed entries of `folder`, in directory order; none when
// the folder cannot be read.
std::vector<std::string> listedLibraryEntries(const std::filesystem::path& folder);

// One record per entry, read now, newest first. An entry that has vanished
// meanwhile gets size 0 and the current time; one whose attributes cannot be
// read for another reason is also logged, once per text.
std::vector<RecordingLibrary::File> libraryRecords(std::vector<std::string> entries);

}  // namespace sorven
