/*
 * Gives codec statuses a text form through the standard error-code machinery, with one category
 * object shared by the whole process.
 */
#include "kit/media/codecs/CodecStatus.h"

namespace sorven {

namespace {

class CodecStatusCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "codec"; }
    std::string message(int status) const override {
        switch (status) {
            case CodecStatus::parameterError: return "parameter error";
            case CodecStatus::invalidSession: return "invalid session";
            case CodecStatus::codecNotFound: return "codec not found";
            case CodecStatus::badData: return "bad data";
            case CodecStatus::unsupportedFormat: return "unsupported format";
            case CodecStatus::noPicture: return "no picture";
            case CodecStatus::allocationFailed: return "allocation failed";
            case CodecStatus::badParameterSet: return "bad parameter set";
            // FFmpeg's own codes also travel in this category and end up here, so the number is
            // kept in the text.
            default: return "codec status " + std::to_string(status);
        }
    }
};

}  // namespace

const std::error_category& codecStatusCategory() {
    // std::error_code compares categories by address, so there must be exactly one instance.
    static const CodecStatusCategory category;
    return category;
}

}  // namespace sorven
