// `sorven-timeline signature FILE [--sign]`: the file signer from the
// terminal. Prints one JSON line with the file's store key (the base64
// SHA-256 of its first MiB) and its stored signature; `--sign` signs the
// file first with the key of the build constants.
#pragma once

#include <string>
#include <vector>

namespace sorven::tools {

// `args` follow "signature"; returns the exit code: 0 with a signature, 1
// without one or when signing failed, 2 for a usage error.
int signature(const std::vector<std::string>& args);

}  // namespace sorven::tools
