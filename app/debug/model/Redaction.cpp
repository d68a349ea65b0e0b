/*
 * Runs three replacements in turn over a copy of the text; each keeps the name and separator in
 * group 1 and writes the marker over the value. The patterns ignore case and are built once, on
 * first use.
 */
#include "app/debug/model/Redaction.h"

#include <regex>

namespace sorven::debugwindow {

namespace {

// Names that carry a credential: "accessToken", "refresh_token", "token",
// "password", "client_secret", "api_key" and their like.
constexpr const char* secretName =
    R"([A-Za-z0-9_\-]*(?:token|password|secret|api[_\-]?key|authorization)[A-Za-z0-9_\-]*)";

const std::regex& authorizationHeader() {
    static const std::regex pattern(R"((authorization\s*[:=]\s*)[^\r\n]*)", std::regex::icase);
    return pattern;
}
const std::regex& jsonField() {
    static const std::regex pattern(std::string(R"((")") + secretName + R"("\s*:\s*)("(?:[^"\\]|\\.)*"|[^,}\s]+))",
                                    std::regex::icase);
    return pattern;
}
const std::regex& parameter() {
    static const std::regex pattern(std::string(R"(((?:^|[?&;\s,])\s*)") + secretName + R"(\s*=\s*)[^&;\s,]*)",
                                    std::regex::icase);
    return pattern;
}

}  // namespace

std::string redactSecrets(std::string_view text) {
    std::string out(text);
    const std::string hidden(redactedText);
    // Takes the rest of the line, so a scheme word and the credential after it go together.
    out = std::regex_replace(out, authorizationHeader(), "$1" + hidden);
    // The marker brings its own quotes, so a bare value such as 12 also becomes a string.
    out = std::regex_replace(out, jsonField(), "$1\"" + hidden + "\"");
    out = std::regex_replace(out, parameter(), "$1" + hidden);
    return out;
}

}  // namespace sorven::debugwindow
