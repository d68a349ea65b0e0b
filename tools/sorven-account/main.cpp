// sorven-account: the account-service client from the terminal, for
// developers and end-to-end tests. Each command prints one JSON line and
// exits 0 on success, 1 on failure, 2 on a usage error.
//
//   sorven-account user
//   sorven-account uploaded-videos [--next N]
//   sorven-account scene-pack ID
//   sorven-account download URL DEST
//   sorven-account upload FILE [--signature TEXT] [--duration SECONDS]
//   sorven-account open-link URL [--pending-sign-in]
//
// The endpoint comes from the environment settings (the per-user override in
// $XDG_CONFIG_HOME/sorven/environment.json); tokens live in the Secret
// Service. Neither tokens nor links are ever printed; log lines go to
// standard error.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kit/account/AuthenticationHelper.h"
#include "kit/account/DeepLinkHandler.h"
#include "kit/account/SorvenAPI.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/secrets/SecretServiceStore.h"
#include "kit/settings/Keychain.h"
#include "tools/console/JsonOutput.h"
#include "tools/console/Usage.h"

using namespace sorven;
using nlohmann::json;

namespace {

// Sends log records to standard error, so that the one JSON line of the command stays alone on
// standard output for scripts and tests to parse.
class StderrLogHandler final : public LogHandler {
public:
    LogHandlerLevel minimumLevel() const override { return LogHandlerLevel::debug; }
    void log(const LogRecord& record) override {
        // Indexed by the numeric value of the level, so the order and length of this table must
        // match LogHandlerLevel. A level added there needs a name here too.
        static const char* names[] = {"debug", "info", "warning", "error"};
        std::fprintf(stderr, "%s %s\n", names[static_cast<int>(record.level)], record.message.c_str());
    }
};

constexpr const char* usageText =
    "usage: sorven-account user | uploaded-videos [--next N] | scene-pack ID | download URL DEST |\n"
    "                      upload FILE [--signature TEXT] [--duration SECONDS] |\n"
    "                      open-link URL [--pending-sign-in]\n";

int usage() { return tools::usageError("sorven-account", "", usageText); }

// The failure line shared by all API commands. Its false "ok" is what makes runCommand return 1,
// and "status" appears only when the error carries a status code.
json errorJson(const HttpError& error) {
    json j = {{"ok", false}, {"error", error.localizedDescription()}, {"code", HttpError::codeName(error.code)}};
    if (error.statusCode) j["status"] = *error.statusCode;
    return j;
}

const char* outcomeName(DeepLinkHandler::Outcome outcome) {
    switch (outcome) {
        case DeepLinkHandler::Outcome::ignored: return "ignored";
        case DeepLinkHandler::Outcome::signedIn: return "signedIn";
        case DeepLinkHandler::Outcome::awaitingConfirmation: return "awaitingConfirmation";
        case DeepLinkHandler::Outcome::refused: return "refused";
        case DeepLinkHandler::Outcome::scenePack: return "scenePack";
    }
    // Reached only for a value outside the cases above. The switch has no default, so compilers
    // can warn when a new outcome lacks a name.
    return "ignored";
}

// Runs `start` on the main loop and pumps it until `finish` was called.
int runCommand(const std::function<void(std::function<void(json)>)>& start) {
    // Doubles as the completion flag: while it is empty the command is still running, so each
    // command has to call `finish` on every path, failures included.
    std::optional<json> result;
    // Posted rather than called, so that the command starts inside the running loop. Capturing by
    // reference works because this function stays on the stack while it pumps the loop.
    MainLoop::shared().post([&] { start([&](json j) { result = std::move(j); }); });
    // The limit covers the whole command, transfers included. When it passes, a failure object
    // takes the place of the result, so a line is still printed and the exit code is 1.
    if (!MainLoop::shared().runUntil([&] { return result.has_value(); }, std::chrono::hours(2)))
        result = json{{"ok", false}, {"error", "timed out"}};
    // Tokens stored or cleared by the command reach the keychain before
    // the tool ends.
    Keychain::finishPendingWork(std::chrono::minutes(1));
    tools::printJsonLine(*result);
    // A result without "ok" counts as a failure.
    return result->value("ok", false) ? 0 : 1;
}

// Turns `finish` into the callback an API call expects. For example, reply<User>(finish, "user",
// ...) ends in {"ok": true, "user": {...}}, or in errorJson on failure. T cannot be deduced from a
// lambda, so callers name it. `key` is kept as a bare pointer and must outlive the callback, as a
// string literal does.
template <class T>
std::function<void(Result<T, HttpError>)> reply(std::function<void(json)> finish, const char* key,
                                                std::function<json(const T&)> encode) {
    return [finish = std::move(finish), key, encode = std::move(encode)](Result<T, HttpError> result) {
        if (!result.ok()) return finish(errorJson(result.error()));
        finish(json{{"ok", true}, {key, encode(result.value())}});
    };
}

// Removes the first `name value` pair from `args` and returns the value, leaving the positional
// arguments behind: {"a.mov", "--duration", "12"} gives "12" and leaves {"a.mov"}. A name in last
// place has no value and stays in `args`, as does a repeated pair, so "upload a.mov --duration"
// fails the caller's count check.
std::optional<std::string> option(std::vector<std::string>& args, const std::string& name) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) {
            std::string value = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return value;
        }
    return std::nullopt;
}

bool flag(std::vector<std::string>& args, const std::string& name) {
    for (auto it = args.begin(); it != args.end(); ++it)
        if (*it == name) {
            args.erase(it);
            return true;
        }
    return false;
}

// Gives nothing both for absent and for malformed text, so callers compare with the original text
// to tell the two apart. Empty or out-of-range text makes stoll throw, which ends in the same
// empty result.
std::optional<std::int64_t> number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    try {
        std::size_t used = 0;
        const auto value = std::stoll(*text, &used);
        // stoll stops at the first character it cannot use: "12s" yields 12 with `used` at 2, but
        // the size is 3, so the text is refused.
        if (used == text->size()) return value;
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

static int runTool(int argc, char** argv) {
    if (tools::asksForHelp(argc, argv)) return tools::printUsage(usageText);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string command = args.front();
    args.erase(args.begin());

    // Settings, log handler and secret store are put in place before the API client is first asked
    // for and before any command runs. Keep new commands below this block.
    Constants::configureOnce(EnvironmentConstants());
    Log::setup("sorven-account", [](const std::string&, const std::string&) -> std::unique_ptr<LogHandler> {
        return std::make_unique<StderrLogHandler>();
    });
    SecretStore::setStandard(std::make_shared<SecretServiceStore>());
    auto& api = SorvenAPI::shared();

    // The argument count is part of the condition here and for scene-pack and download, so a wrong
    // count falls through to the usage error at the end.
    if (command == "user" && args.empty()) {
        return runCommand([&](auto finish) {
            AuthenticationHelper::shared().updateUserProfile(
                reply<User>(finish, "user", [](const User& u) { return u.toJson(); }));
        });
    }
    if (command == "uploaded-videos") {
        const auto nextText = option(args, "--next");
        const auto next = number(nextText);
        // Checked after the option is taken out, so anything left is unexpected. "--next abc" is a
        // usage error, while leaving out --next passes an empty `next` to the API.
        if (!args.empty() || (nextText && !next)) return usage();
        return runCommand([&](auto finish) {
            api.getUploadedVideos(
                next, reply<UploadedVideos>(finish, "uploads", [](const UploadedVideos& v) { return v.toJson(); }));
        });
    }
    if (command == "scene-pack" && args.size() == 1) {
        return runCommand([&](auto finish) {
            api.getScenePackURL(
                args[0], reply<std::string>(finish, "scenePackFile", [](const std::string& url) { return url; }));
        });
    }
    if (command == "download" && args.size() == 2) {
        // Made absolute once, so the path written to and the path printed are the same.
        const std::filesystem::path destination = std::filesystem::absolute(args[1]);
        return runCommand([&](auto finish) {
            api.download(args[0], destination, nullptr, [finish, destination](std::optional<HttpError> error) {
                if (error) return finish(errorJson(*error));
                // The error_code form keeps file_size from throwing inside the callback.
                std::error_code ec;
                finish(json{{"ok", true},
                            {"path", destination.string()},
                            {"bytes", std::filesystem::file_size(destination, ec)}});
            });
        });
    }
    if (command == "upload") {
        const auto signature = option(args, "--signature");
        const auto durationText = option(args, "--duration");
        const auto duration = number(durationText);
        if (args.size() != 1 || (durationText && !duration)) return usage();
        const std::filesystem::path file = std::filesystem::absolute(args[0]);
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        // An absent signature becomes empty text and an absent duration 0. If the file size cannot
        // be read, 0 is passed and the upload is still attempted, so a failure is reported through
        // its reply.
        SorvenAPI::FileData data{signature.value_or(""), duration.value_or(0),
                                 ec ? 0 : static_cast<std::int64_t>(size)};
        return runCommand([&](auto finish) {
            api.uploadVideo(
                file, data, nullptr,
                reply<UploadVideoResponse>(finish, "upload", [](const UploadVideoResponse& r) { return r.toJson(); }));
        });
    }
    if (command == "open-link") {
        // Taken out first, so the flag may stand before or after the link and exactly one argument
        // must remain.
        const bool pending = flag(args, "--pending-sign-in");
        if (args.size() != 1) return usage();
        const std::string link = args[0];
        // Declared outside the start function because login and scene-pack replies can arrive
        // after that function has returned. It is optional since its wiring needs `finish`, which
        // exists only inside.
        std::optional<DeepLinkHandler> handler;
        return runCommand([&](std::function<void(json)> finish) {
            DeepLinkHandler::Environment wiring;
            wiring.login = [finish](const std::string& access, const std::string& refresh) {
                AuthenticationHelper::shared().login(access, refresh, [finish](Result<User, HttpError> result) {
                    if (!result.ok()) {
                        auto j = errorJson(result.error());
                        // Keeps the outcome beside the error, so the output shows that the link
                        // was taken as a sign-in although the login itself failed.
                        j["outcome"] = "signedIn";
                        return finish(j);
                    }
                    finish(json{{"ok", true}, {"outcome", "signedIn"}, {"user", result.value().toJson()}});
                });
            };
            // No project is open here: the save is done at once.
            wiring.saveCurrentProject = [](std::function<void()> done) { done(); };
            wiring.downloadAndOpenScenePack = [finish, &api](const std::string& id) {
                api.getScenePackURL(id, [finish, id](Result<std::string, HttpError> result) {
                    if (!result.ok()) {
                        auto j = errorJson(result.error());
                        j["outcome"] = "scenePack";
                        return finish(j);
                    }
                    finish(json{{"ok", true}, {"outcome", "scenePack"}, {"id", id}, {"scenePackFile", result.value()}});
                });
            };
            handler.emplace(MainLoop::shared(), wiring);
            // Has to come before handle(), so that the link is judged with a sign-in already under
            // way.
            if (pending) handler->beginSignIn();
            const auto outcome = handler->handle(link);
            // For signedIn and scenePack the wired callbacks report once their requests end. Other
            // outcomes are reported here at once, with exit code 1, or runCommand would wait until
            // its time limit.
            if (outcome != DeepLinkHandler::Outcome::signedIn && outcome != DeepLinkHandler::Outcome::scenePack)
                finish(json{{"ok", false}, {"outcome", outcomeName(outcome)}});
        });
    }
    // Reached by an unknown command, or by a known one whose argument count did not match its
    // condition.
    return usage();
}

int main(int argc, char** argv) {
    return sorven::tools::runGuarded([&] { return runTool(argc, argv); });
}
