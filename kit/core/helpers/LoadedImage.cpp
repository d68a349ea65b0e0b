/*
 * Asks the dynamic loader which image holds the address of this very function and returns the
 * folder of that file's canonical path.
 */
#include "kit/core/helpers/LoadedImage.h"

#include <dlfcn.h>

#include <system_error>

namespace sorven {

std::filesystem::path loadedImageDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&loadedImageDirectory), &info) && info.dli_fname) {
        std::error_code ec;
        auto path = std::filesystem::weakly_canonical(info.dli_fname, ec);
        if (!ec) return path.parent_path();
    }
    return {};
}

}  // namespace sorven
