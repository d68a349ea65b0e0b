// Fixture clips made once per test run. Many tests encode the very same
// clip (a 1080p HEVC picture costs seconds of CPU); every test process that
// asks for the same ffmpeg arguments reads the one file the first made.
#pragma once

#include <filesystem>
#include <string>

namespace sorven::test {

// The clip `ffmpeg -nostdin -v error -y <ffmpegArguments> <file>.<extension>`
// makes, where `ffmpegArguments` is shell text holding everything but the
// output file. All tests of the run share the file: read it, never change,
// move or delete it nor write beside it. Empty when ffmpeg fails, whose
// messages are then on standard error.
std::filesystem::path sharedClip(const std::string& ffmpegArguments, const std::string& extension);

// A private copy of that clip at `destination` (whose extension names the
// container), for code that may change the file, move it or write beside
// it. False when the clip could not be made or copied.
bool copySharedClip(const std::string& ffmpegArguments, const std::filesystem::path& destination);

// Where the shared clips are kept: the run's own folder below
// SORVEN_TEST_TMP, else a folder of this process's own, removed at exit.
std::filesystem::path sharedClipFolder();

// sharedClip in `folder` with `ffmpeg` (shell text) as the program, for the
// helper's own tests.
std::filesystem::path sharedClipIn(const std::filesystem::path& folder, const std::string& ffmpeg,
                                   const std::string& ffmpegArguments, const std::string& extension);

}  // namespace sorven::test
