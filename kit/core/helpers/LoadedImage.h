// The folder of the binary or shared library this code is linked into. The
// plug-ins run inside other programs, whose own location says nothing about
// where our shipped files are.
#pragma once

#include <filesystem>

namespace sorven {

// Empty when the loader cannot tell.
std::filesystem::path loadedImageDirectory();

}  // namespace sorven
