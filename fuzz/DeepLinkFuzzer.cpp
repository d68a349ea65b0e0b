// Links of the application's scheme, which any web page can open: the text is
// taken apart (scheme, host, query) and its query read into parameters, and
// the whole link handled as the application does, with stand-ins for the
// sign-in and the scene-pack fetch. What parses keeps to the link's text (a
// scheme of scheme characters before the first colon, a host and parameters
// of valid UTF-8); a link acts only through the hosts it names, with the
// values its query carries.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "FuzzSetup.h"
#include "kit/account/DeepLinkHandler.h"
#include "kit/core/helpers/Utf8.h"
#include "kit/platform/VirtualExecutor.h"

using namespace sorven;

namespace {

void checkParameters(const std::optional<std::map<std::string, std::string>>& parameters) {
    if (!parameters) return;
    for (const auto& [name, value] : *parameters) {
        FUZZ_CHECK(utf8::isValid(name));
        FUZZ_CHECK(utf8::isValid(value));
    }
}

struct Calls {
    int logins = 0;
    std::string access, refresh;
    int saves = 0;
    std::optional<std::string> pack;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::configureQuietLogging();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto components = DeepLinkHandler::parse(text);
    std::optional<std::map<std::string, std::string>> parameters;
    if (components) {
        FUZZ_CHECK(!components->scheme.empty());
        FUZZ_CHECK(text.substr(0, components->scheme.size() + 1) == components->scheme + ":");
        if (components->host) FUZZ_CHECK(utf8::isValid(*components->host));
        if (components->query) {
            FUZZ_CHECK(text.find(*components->query) != std::string_view::npos);
            parameters = DeepLinkHandler::queryParameters(*components->query);
            checkParameters(parameters);
        }
    }
    // The query reader on any text, not only on what the parser cut out.
    checkParameters(DeepLinkHandler::queryParameters(text));

    VirtualExecutor executor;
    Calls calls;
    DeepLinkHandler::Environment environment;
    environment.login = [&](const std::string& access, const std::string& refresh) {
        ++calls.logins;
        calls.access = access;
        calls.refresh = refresh;
    };
    environment.saveCurrentProject = [&](std::function<void()> done) {
        ++calls.saves;
        done();
    };
    environment.downloadAndOpenScenePack = [&](const std::string& id) { calls.pack = id; };
    DeepLinkHandler handler(executor, environment);
    std::optional<DeepLinkHandler::Outcome> outcome;
    executor.post([&] {
        handler.beginSignIn();
        outcome = handler.handle(text);
    });
    executor.runPending();
    FUZZ_CHECK(outcome.has_value());

    using Outcome = DeepLinkHandler::Outcome;
    const bool signInHost =
        components && components->host && (components->host->empty() || *components->host == "calendar");
    switch (*outcome) {
        case Outcome::signedIn:
            FUZZ_CHECK(signInHost && parameters && calls.logins == 1);
            FUZZ_CHECK(parameters->at("access_token") == calls.access);
            FUZZ_CHECK(parameters->at("refresh_token") == calls.refresh);
            break;
        case Outcome::scenePack:
            FUZZ_CHECK(components && components->host == "scenePack" && parameters);
            FUZZ_CHECK(calls.saves == 1 && calls.pack == parameters->at("id"));
            break;
        case Outcome::ignored: FUZZ_CHECK(calls.logins == 0 && calls.saves == 0 && !calls.pack); break;
        case Outcome::awaitingConfirmation:
        case Outcome::refused:
            // A sign-in was begun just before, and no confirmation is wired.
            FUZZ_CHECK(false);
            break;
    }
    return 0;
}
