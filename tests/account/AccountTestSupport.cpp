/*
 * Drives the server through files in a shared folder: ports.json tells where it listens,
 * script.json sets its answers, empty release files let held answers go, and requests.jsonl is
 * read back as the record of what arrived. Each AccountServer works in a subfolder named by a
 * fresh UUID, which is also the path prefix of its URLs, so tests do not mix their routes or
 * requests. AccountEnvironment and useSecretService() change state of the whole process, so they
 * belong before the code that reads it. The log and analytics recorders collect under a mutex and
 * hand out copies.
 */
#include "AccountTestSupport.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kit/core/EnvironmentConstants.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/secrets/SecretServiceStore.h"
#include "kit/settings/Keychain.h"

namespace sorven::test {

namespace fs = std::filesystem;

namespace {

// The fixture's folder, by the rule account_server.sh follows: the run's own
// service folder under scripts/test, the build's folder under ctest alone.
fs::path serverDir() {
    if (const char* run = std::getenv("SORVEN_TEST_TMP"); run && *run) return fs::path(run) / "account-server";
    const char* dir = std::getenv("SORVEN_ACCOUNT_SERVER_DIR");
    return dir ? fs::path(dir) : fs::path();
}

nlohmann::json readPorts() {
    std::ifstream in(serverDir() / "ports.json");
    // A missing file gives null and malformed text a discarded value, since the last argument
    // turns parse exceptions off. Neither is an object, so available() is false for both.
    if (!in) return {};
    return nlohmann::json::parse(in, nullptr, false);
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

bool AccountServer::available() {
    auto ports = readPorts();
    return ports.is_object() && ports.contains("http");
}

AccountServer::AccountServer() : dir_(serverDir()), ports_(readPorts()), id_(makeUuidString()) {
    fs::create_directories(dir_ / id_);
}

std::string AccountServer::base() const {
    // value() throws when ports_ is not an object, so check available() before asking for a URL; a
    // missing key alone gives port 0.
    return "http://127.0.0.1:" + std::to_string(ports_.value("http", 0)) + "/t/" + id_;
}

std::string AccountServer::otherBase() const {
    return "http://127.0.0.2:" + std::to_string(ports_.value("other", 0)) + "/t/" + id_;
}

std::string AccountServer::tlsBase() const {
    if (!ports_.contains("https")) return {};
    return "https://127.0.0.1:" + std::to_string(ports_.value("https", 0)) + "/t/" + id_;
}

void AccountServer::script(const std::vector<nlohmann::json>& routes) const {
    // Written under another name in the same folder and then renamed, so a reader finds either the
    // old script or the whole new one. The inner scope closes the stream, and so flushes it,
    // before the rename.
    const fs::path temporary = dir_ / id_ / "script.json.tmp";
    {
        std::ofstream out(temporary);
        nlohmann::json document = nlohmann::json::object();
        document["routes"] = routes;
        out << document.dump();
    }
    fs::rename(temporary, dir_ / id_ / "script.json");
}

void AccountServer::release(const std::string& name) const { std::ofstream(dir_ / id_ / ("release-" + name)); }

std::vector<nlohmann::json> AccountServer::requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_ / id_ / "requests.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        // A line that does not parse is dropped, which also covers a last line still being
        // written.
        if (!j.is_discarded()) out.push_back(std::move(j));
    }
    return out;
}

std::vector<nlohmann::json> AccountServer::requests(const std::string& method, const std::string& path) const {
    std::vector<nlohmann::json> out;
    for (auto& r : requests())
        if (r["method"] == method && r["path"] == path) out.push_back(r);
    return out;
}

nlohmann::json route(const std::string& method, const std::string& path, std::vector<nlohmann::json> responses) {
    nlohmann::json r = nlohmann::json::object();
    r["method"] = method;
    r["path"] = path;
    r["responses"] = std::move(responses);
    return r;
}

AccountEnvironment::AccountEnvironment(const AccountServer& server, bool hostedLog) {
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    fs::create_directories(config_.path() / "sorven");
    nlohmann::json settings = {{"SorvenApiEndpoint", server.base()}};
    if (hostedLog) {
        settings["HostedLogEndpoint"] = server.base() + "/logs";
        settings["HostedLogKey"] = "0123456789abcdef0123456789abcdef";
    } else {
        settings["HostedLogEndpoint"] = "";
    }
    std::ofstream(config_.path() / "sorven" / "environment.json") << settings.dump();
    EnvironmentConstants constants;
    constants.AppBundleIdentifier = "co.sorven.test." + makeUuidString();
    Constants::configureOnce(constants);
}

AccountEnvironment::~AccountEnvironment() { ::unsetenv("XDG_CONFIG_HOME"); }

bool testSecretService() {
    if (!std::getenv("SORVEN_TEST_SECRET_SERVICE")) return false;
    std::string data;
    // The account is a new UUID, so no item can match it: itemNotFound means that the service
    // answered, and any other status counts as no usable service.
    return SecretServiceStore().copyData({"probe", makeUuidString()}, data) == SecretStatus::itemNotFound;
}

bool useSecretService() {
    if (!testSecretService()) return false;
    SecretStore::setStandard(std::make_shared<SecretServiceStore>());
    return true;
}

std::optional<std::string> secretToolLookup(const std::string& account, std::optional<std::string> label) {
    // What this process asked the keychain to keep has reached it first.
    EXPECT_TRUE(Keychain::finishPendingWork(std::chrono::minutes(1)));
    const std::string command = "secret-tool lookup label " + shellQuoted(label.value_or(Keychain::itemLabel())) +
                                " account " + shellQuoted(account) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    // The exit status tells a missing item from one that holds an empty secret.
    if (status != 0) return std::nullopt;
    return out;
}

void onMain(const std::function<void()>& body) {
    std::atomic<bool> done{false};
    MainLoop::shared().post([&] {
        // The flag is set after body returns, so the wait covers body itself but not the
        // completions it starts; callers wait for those with runMainUntil().
        body();
        done = true;
    });
    MainLoop::shared().runUntil([&] { return done.load(); }, std::chrono::seconds(30));
}

bool runMainUntil(const std::function<bool()>& done, Duration timeout) {
    return MainLoop::shared().runUntil(done, timeout);
}

// The sink holds this object's address. subscription_ is declared last, so the mutex and the list
// exist before the first entry can arrive and are destroyed after the subscription.
LogCapture::LogCapture()
    : subscription_(Log::logs().sink([this](const Log::Entry& e) {
          std::lock_guard lock(mutex_);
          entries_.push_back(e);
      })) {}

std::vector<Log::Entry> LogCapture::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> LogCapture::messages() const {
    std::vector<std::string> out;
    // Takes no lock of its own: entries() locks, and std::mutex is not recursive.
    for (const auto& e : entries()) out.push_back(e.message);
    return out;
}

void RecordingAnalytics::track(const std::string& event, const std::optional<AnalyticsProperties>& properties) {
    std::lock_guard lock(mutex_);
    calls_.push_back({"track", event, properties});
}

void RecordingAnalytics::identify(const std::string& userID, const AnalyticsProperties& traits) {
    std::lock_guard lock(mutex_);
    calls_.push_back({"identify", userID, traits});
}

std::vector<RecordingAnalytics::Call> RecordingAnalytics::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void writePatternFile(const fs::path& path, std::size_t size) {
    // The length is a multiple of 251, so the pattern runs on unbroken from block to block. A size
    // of 12000000 takes eleven blocks of 1028096 bytes and a last piece of 690944.
    std::string block(251 * 4096, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 251);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t left = size; left > 0;) {
        const std::size_t n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

std::string sha256Hex(const fs::path& path) {
    const std::string data = readFile(path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0xF]);
    }
    return out;
}

}  // namespace sorven::test
