// How a finished export is signed: a function that signs the movie at a
// path and throws (an exception with a readable `what`) when it cannot.
// The exporters log a failure as "Error signing the video. " and the reason
// (a warning that the movie is not signed when no key is configured), and
// still report the movie. The exporters sign with what their caller hands
// them (ExportServices.h).
#pragma once

#include <filesystem>
#include <functional>

namespace sorven {

using SignExportedFile = std::function<void(const std::filesystem::path&)>;

// Signs the finished movie with `sign`, when there is one; a failure is
// logged and leaves the movie as it is.
void signExportedMovie(const SignExportedFile& sign, const std::filesystem::path& movie);

}  // namespace sorven
