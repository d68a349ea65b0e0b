// Helpers of the account tests: the scripted loopback server of the ctest
// fixture (each test owns its own path prefix on it), the per-user settings
// override that points the client at it, the main loop, log capture and an
// analytics recorder.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kit/account/AnalyticsClient.h"
#include "kit/core/Log.h"
#include "kit/platform/Cancellable.h"
#include "support/TestSupport.h"

namespace sorven::test {

class AccountServer {
public:
    // False when the fixture did not start the server (run outside ctest).
    static bool available();

    AccountServer();
    const std::string& id() const { return id_; }
    // http://127.0.0.1:<port>/t/<id>: this test's root on the server.
    std::string base() const;
    // The same root on 127.0.0.2: another origin, still loopback.
    std::string otherBase() const;
    // The TLS listener, whose certificate no client trusts; empty without one.
    std::string tlsBase() const;

    // {"routes": [...]} as the server script describes it.
    void script(const std::vector<nlohmann::json>& routes) const;
    // Lets an answer held with "holdHeaders" or "holdBody" `name` go on.
    void release(const std::string& name) const;
    // Every request the server recorded for this test, in order.
    std::vector<nlohmann::json> requests() const;
    std::vector<nlohmann::json> requests(const std::string& method, const std::string& path) const;

private:
    std::filesystem::path dir_;
    nlohmann::json ports_;
    std::string id_;
};

// A route of a script: method, path and its answers in turn.
nlohmann::json route(const std::string& method, const std::string& path, std::vector<nlohmann::json> responses);

// Points this process's build constants at the test server through the
// per-user override ($XDG_CONFIG_HOME/sorven/environment.json): the API
// endpoint and the hosted log. Keychain items carry a label of their own.
class AccountEnvironment {
public:
    explicit AccountEnvironment(const AccountServer& server, bool hostedLog = false);
    ~AccountEnvironment();
    const std::filesystem::path& configHome() const { return config_.path(); }

private:
    TempDir config_;
};

// The Secret Service of scripts/test and only that one.
bool testSecretService();
// Installs the Secret Service store; false (and nothing installed) without it.
bool useSecretService();
// `secret-tool lookup` of a keychain item (of this process's keychain
// unless another label is given).
std::optional<std::string> secretToolLookup(const std::string& account, std::optional<std::string> label = {});

// Runs `body` as a task of the main loop and waits for it.
void onMain(const std::function<void()>& body);
// Pumps the main loop until `done` (checked on it) holds.
bool runMainUntil(const std::function<bool()>& done, Duration timeout = std::chrono::seconds(20));

struct LogCapture {
    LogCapture();
    std::vector<Log::Entry> entries() const;
    std::vector<std::string> messages() const;

private:
    mutable std::mutex mutex_;
    std::vector<Log::Entry> entries_;
    Cancellable subscription_;
};

class RecordingAnalytics final : public AnalyticsClient {
public:
    struct Call {
        std::string kind;  // "track" or "identify"
        std::string name;  // event or user id
        std::optional<AnalyticsProperties> properties;
    };
    void track(const std::string& event, const std::optional<AnalyticsProperties>& properties) override;
    void identify(const std::string& userID, const AnalyticsProperties& traits) override;
    std::vector<Call> calls() const;

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// A file of `size` bytes of the server's pattern (byte i is i % 251).
void writePatternFile(const std::filesystem::path& path, std::size_t size);
std::string sha256Hex(const std::filesystem::path& path);

}  // namespace sorven::test
