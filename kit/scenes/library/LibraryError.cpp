/*
 * Turns LibraryError values into std::error_code: make_error_code pairs the number with one shared
 * category, whose message supplies the sentence for it.
 */
#include "kit/scenes/library/LibraryError.h"

#include <string>

namespace sorven {

namespace {

class LibraryErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "sorven.library"; }
    std::string message(int value) const override {
        switch (static_cast<LibraryError>(value)) {
            case LibraryError::gone: return "The library folder is no longer there: its disk may have been removed.";
            case LibraryError::notAFolder: return "The library location is a file, not a folder.";
            case LibraryError::linkLoop: return "The library location is a symbolic link that loops.";
        }
        // Reached by a number that is no enumerator, such as 0 or 4.
        return "The library cannot take the file.";
    }
};

}  // namespace

const std::error_category& libraryErrorCategory() {
    // Categories are compared by address, so the codes must share this one instance.
    static const LibraryErrorCategory category;
    return category;
}

std::error_code make_error_code(LibraryError error) { return {static_cast<int>(error), libraryErrorCategory()}; }

}  // namespace sorven
