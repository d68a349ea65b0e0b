// Links of the application's own URL scheme: sign-in links that carry the
// account tokens (host "calendar", or an empty host: "<scheme>://?...") and
// scene-pack links (host "scenePack", query item "id"). Only the host and the
// query are read; hosts compare exactly. Links are never logged.
//
// A sign-in link counts only while a sign-in the application started is
// pending (an account page was opened, at most 10 minutes ago, and no link
// used it yet); otherwise the injected confirmation decides, and without one
// the link is refused. Any web page can open a link of the scheme, so an
// unasked-for link must not sign the application into someone's account.
//
// Owned by its executor (the main loop): every method runs there.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kit/platform/Executor.h"
#include "kit/platform/TaskSafety.h"

namespace sorven {

class DeepLinkHandler {
public:
    struct Environment {
        // Signs in with both tokens; AuthenticationHelper's when not given.
        std::function<void(const std::string& accessToken, const std::string& refreshToken)> login;
        // Saves the current project and calls its argument when done,
        // whatever the result. Scene-pack links need it and the opener.
        std::function<void(std::function<void()>)> saveCurrentProject;
        std::function<void(const std::string& id)> downloadAndOpenScenePack;
        // Asks the user whether an unasked-for sign-in link may sign in.
        std::function<void(std::function<void(bool)>)> confirmSignIn;
    };

    enum class Outcome {
        ignored,               // not a link this handler acts on
        signedIn,              // the tokens went to the sign-in
        awaitingConfirmation,  // the user is asked first
        refused,               // a sign-in link nobody asked for
        scenePack,             // the project is saved, then the pack fetched
    };

    // The parts of a link that matter here; `host` is absent when the link
    // has no authority ("x:?q") and empty for "x://?q".
    struct Components {
        std::string scheme;
        std::optional<std::string> host;
        std::optional<std::string> query;
    };

    static constexpr std::chrono::minutes signInWindow{10};

    static DeepLinkHandler& shared();

    // Runs on `executor` (the main loop, or a test's), which outlives it.
    explicit DeepLinkHandler(Executor& executor, Environment environment = {});
    DeepLinkHandler(const DeepLinkHandler&) = delete;
    DeepLinkHandler& operator=(const DeepLinkHandler&) = delete;

    // What the application wires in at launch.
    void setScenePackHandlers(std::function<void(std::function<void()>)> saveCurrentProject,
                              std::function<void(const std::string&)> downloadAndOpenScenePack);
    void setSignInConfirmation(std::function<void(std::function<void(bool)>)> confirm);

    // The application opened an account page: a sign-in link may follow.
    void beginSignIn();
    bool isSignInPending() const;

    Outcome handle(std::string_view url);

    // Nothing when the text is not a well-formed absolute URL.
    static std::optional<Components> parse(std::string_view url);
    // The query items in order: "a=v" sets a to v (a later item wins),
    // "a=" sets it empty, "a" alone removes it; "+" stays "+". Nothing when
    // an item is not well-formed percent-encoded UTF-8.
    static std::optional<std::map<std::string, std::string>> queryParameters(std::string_view query);

private:
    Outcome signIn(const std::map<std::string, std::string>& parameters);

    Environment environment_;
    Executor& executor_;
    std::optional<Instant> signInDeadline_;
    ScopedTaskSafety safety_;
};

}  // namespace sorven
