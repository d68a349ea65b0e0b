/*
 * Gives the negative status values their std::error_category: make_error_code pairs a value with
 * the object returned here, and message() turns the number back into text.
 */
#include "kit/media/MediaStatus.h"

#include <string>

namespace sorven {

namespace {

class MediaStatusCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "co.sorven.media.status"; }
    std::string message(int value) const override {
        switch (static_cast<MediaStatus>(value)) {
            case MediaStatus::invalidParameter: return "invalid parameter";
            case MediaStatus::allocationFailed: return "allocation failed";
            case MediaStatus::requiredParameterMissing: return "required parameter missing";
            case MediaStatus::unsupportedFormat: return "unsupported format";
            case MediaStatus::notAddressable: return "pixels not addressable";
            case MediaStatus::dataTooShort: return "data too short";
        }
        // An error_code of this category can hold any int, so a number without an enumerator ends
        // here: -1 gives "status -1".
        return "status " + std::to_string(value);
    }
};

}  // namespace

const std::error_category& mediaStatusCategory() {
    // Categories compare by address, so one object has to serve every caller.
    static const MediaStatusCategory category;
    return category;
}

}  // namespace sorven
