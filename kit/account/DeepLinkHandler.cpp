/*
 * Turns a link into a sign-in or a scene-pack download, or reports why it did neither. `handle`
 * has `parse` split the link and `queryParameters` decode its items, then chooses by host; a
 * malformed part makes the whole link ignored before any handler runs. `signIn` weighs the tokens
 * against the deadline set by `beginSignIn`, which one complete sign-in link uses up. The actions
 * themselves are the callbacks in `environment_`, so the scene-pack handlers must be set before
 * such links can work.
 */
#include "kit/account/DeepLinkHandler.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "kit/account/AuthenticationHelper.h"
#include "kit/account/SorvenAPI.h"
#include "kit/core/Log.h"
#include "kit/core/helpers/Utf8.h"
#include "kit/platform/Check.h"
#include "kit/platform/MainLoop.h"

namespace sorven {

namespace {

constexpr std::size_t kMaxLinkLength = 16 * 1024;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes "%41" to 4 * 16 + 1 = 65, "A", and gives nothing for a cut-off escape such as "%4".
// UTF-8 is checked on the finished text, because one character may be spread over several escapes.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    if (!utf8::isValid(out)) return std::nullopt;
    return out;
}

// Characters a URL may hold as they are (reserved and unreserved) plus "%".
bool allowedInURL(unsigned char c) {
    if (c <= 0x20 || c >= 0x7f) return false;
    return std::strchr("\"<>\\^`{|}", c) == nullptr;
}

// Covers the whole link, including the path and fragment, which `parse` never decodes and so would
// not otherwise check.
bool wellFormedEscapes(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 2 >= text.size()) return false;
        if (hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return false;
        i += 2;
    }
    return true;
}

}  // namespace

DeepLinkHandler& DeepLinkHandler::shared() {
    static auto* handler = new DeepLinkHandler(MainLoop::shared());
    return *handler;
}

DeepLinkHandler::DeepLinkHandler(Executor& executor, Environment environment)
    : environment_(std::move(environment)), executor_(executor) {
    if (!environment_.login)
        environment_.login = [](const std::string& access, const std::string& refresh) {
            // `shared()` is looked up when a link signs in, so constructing a handler does not
            // create the helper. No completion is passed: the result shows only in the helper's
            // own state and notifications.
            AuthenticationHelper::shared().login(access, refresh, nullptr);
        };
}

void DeepLinkHandler::setScenePackHandlers(std::function<void(std::function<void()>)> saveCurrentProject,
                                           std::function<void(const std::string&)> downloadAndOpenScenePack) {
    SORVEN_DCHECK_RUN_ON(executor_);
    environment_.saveCurrentProject = std::move(saveCurrentProject);
    environment_.downloadAndOpenScenePack = std::move(downloadAndOpenScenePack);
}

void DeepLinkHandler::setSignInConfirmation(std::function<void(std::function<void(bool)>)> confirm) {
    SORVEN_DCHECK_RUN_ON(executor_);
    environment_.confirmSignIn = std::move(confirm);
}

void DeepLinkHandler::beginSignIn() {
    SORVEN_DCHECK_RUN_ON(executor_);
    // Another call before the deadline starts the full window again; it does not allow a second
    // link.
    signInDeadline_ = executor_.clock().now() + signInWindow;
}

bool DeepLinkHandler::isSignInPending() const {
    SORVEN_DCHECK_RUN_ON(executor_);
    return signInDeadline_ && executor_.clock().now() < *signInDeadline_;
}

std::optional<DeepLinkHandler::Components> DeepLinkHandler::parse(std::string_view url) {
    if (url.empty() || url.size() > kMaxLinkLength) return std::nullopt;
    if (!std::all_of(url.begin(), url.end(), [](unsigned char c) { return allowedInURL(c); })) return std::nullopt;
    if (!wellFormedEscapes(url)) return std::nullopt;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return std::nullopt;
    Components c;
    c.scheme = std::string(url.substr(0, colon));
    if (!std::all_of(c.scheme.begin(), c.scheme.end(),
                     [](unsigned char ch) { return std::isalnum(ch) || ch == '+' || ch == '-' || ch == '.'; }))
        return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        c.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == "//") {
        std::string_view authority = rest.substr(
            2, rest.find('/', 2) == std::string_view::npos ? std::string_view::npos : rest.find('/', 2) - 2);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
        std::string_view host = authority;
        // A bracketed IPv6 host contains colons of its own, so its port is looked for only after
        // the "]".
        if (!host.empty() && host.front() == '[') {
            const auto close = host.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            const std::string_view after = host.substr(close + 1);
            if (!after.empty() && after.front() != ':') return std::nullopt;
            host = host.substr(0, close + 1);
        } else if (auto portColon = host.rfind(':'); portColon != std::string_view::npos) {
            const std::string_view port = host.substr(portColon + 1);
            if (!std::all_of(port.begin(), port.end(), [](unsigned char ch) { return std::isdigit(ch); }))
                return std::nullopt;
            host = host.substr(0, portColon);
        }
        // Decoded after the splitting, so an escaped "@", ":" or "/" stays part of the host
        // instead of dividing it.
        auto decoded = percentDecoded(host);
        if (!decoded) return std::nullopt;
        c.host = std::move(*decoded);
    }
    return c;
}

std::optional<std::map<std::string, std::string>> DeepLinkHandler::queryParameters(std::string_view query) {
    std::map<std::string, std::string> parameters;
    while (true) {
        // Items are split before they are decoded, so "%26" and "%3D" in a value remain data. Only
        // the first "=" divides an item: "t=a==" gives t the value "a==". For "a=1&b=2&a" just b
        // is left.
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const auto equals = item.find('=');
        auto name = percentDecoded(item.substr(0, equals));
        if (!name) return std::nullopt;
        if (equals == std::string_view::npos) {
            parameters.erase(*name);
        } else {
            auto value = percentDecoded(item.substr(equals + 1));
            if (!value) return std::nullopt;
            parameters[*name] = std::move(*value);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return parameters;
}

DeepLinkHandler::Outcome DeepLinkHandler::handle(std::string_view url) {
    SORVEN_DCHECK_RUN_ON(executor_);
    const auto components = parse(url);
    if (!components || !components->host) return Outcome::ignored;
    std::map<std::string, std::string> parameters;
    if (components->query) {
        auto parsed = queryParameters(*components->query);
        if (!parsed) return Outcome::ignored;
        parameters = std::move(*parsed);
    }
    const std::string& host = *components->host;
    if (host == "calendar" || host.empty()) return signIn(parameters);
    if (host == "scenePack") {
        auto id = parameters.find("id");
        if (id == parameters.end() || !SorvenAPI::isValidScenePackID(id->second)) return Outcome::ignored;
        if (!environment_.saveCurrentProject || !environment_.downloadAndOpenScenePack) return Outcome::ignored;
        // The id is copied into the callback, since `parameters` is gone once `handle` returns and
        // saving may finish later. The opener is read from `environment_` only when the callback
        // runs.
        environment_.saveCurrentProject(
            safety_.bind([this, packID = id->second] { environment_.downloadAndOpenScenePack(packID); }));
        return Outcome::scenePack;
    }
    return Outcome::ignored;
}

DeepLinkHandler::Outcome DeepLinkHandler::signIn(const std::map<std::string, std::string>& parameters) {
    auto access = parameters.find("access_token");
    auto refresh = parameters.find("refresh_token");
    // Comes before the deadline is touched, so a link lacking one of the tokens does not use up
    // the pending sign-in.
    if (access == parameters.end() || refresh == parameters.end()) return Outcome::ignored;
    // Has to be read before the reset below, which would make the answer false every time.
    const bool pending = isSignInPending();
    // One link per sign-in the application started.
    signInDeadline_.reset();
    if (pending) {
        environment_.login(access->second, refresh->second);
        return Outcome::signedIn;
    }
    if (environment_.confirmSignIn) {
        // The tokens are copied because the answer may come after `signIn` has returned. A refusal
        // drops them with no further effect.
        environment_.confirmSignIn(safety_.bind([this, a = access->second, r = refresh->second](bool approved) {
            SORVEN_DCHECK_RUN_ON(executor_);
            if (approved) environment_.login(a, r);
        }));
        return Outcome::awaitingConfirmation;
    }
    Log::warning("A sign-in link arrived while no sign-in was under way; it was not used");
    return Outcome::refused;
}

}  // namespace sorven
