/*
 * Refuses oversized or deeply nested text with cheap checks before handing it to the JSON parser.
 * The size check comes first, so the nesting scan never walks more than the allowed number of
 * bytes.
 */
#include "kit/scenes/BoundedJson.h"

#include <string>

namespace sorven {

namespace {

JsonDecodingError corrupted(std::string description) {
    return JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, "", "", std::move(description));
}

// The deepest nesting of arrays and objects, brackets inside strings not
// counted. Stops as soon as `limit` is passed. Malformed text is left to
// the parser.
bool nestsWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so the quote in "a\"[" does not end the string and
                // the bracket stays uncounted.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                // With a limit of 2, "[[" passes and the third bracket of "[[[" fails.
                if (++depth > limit) return false;
                break;
            case ']':
            case '}':
                // A stray closing bracket must not wrap the unsigned depth around.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

}  // namespace

nlohmann::json parseBoundedJson(std::string_view text, const JsonLimits& limits) {
    if (text.size() > limits.maximumBytes)
        throw corrupted("The given data is larger than " + std::to_string(limits.maximumBytes) + " bytes.");
    if (!nestsWithin(text, limits.maximumDepth))
        throw corrupted("The given data nests deeper than " + std::to_string(limits.maximumDepth) + " levels.");
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // Translates the library's exception so callers handle one error type for every refusal.
        throw corrupted(std::string("The given data was not valid JSON. ") + e.what());
    }
}

}  // namespace sorven
