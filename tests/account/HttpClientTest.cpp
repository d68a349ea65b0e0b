/*
 * Drives HttpClient against a running local test server and checks three sides of each call: the
 * result its caller gets, the requests the server logged, and the files left on disk. A test first
 * scripts the server's routes, then builds a call and hands it to run(), which starts it and turns
 * the main loop until the completion fires. The log keeps growing within a test, so counts and
 * indexes into it depend on the calls made before. Tests that need other limits, a trace or a
 * clock of their own build a second client.
 */
#include "kit/platform/http/HttpClient.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <thread>

#include "AccountTestSupport.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/Sanitizers.h"

using namespace sorven;
using namespace sorven::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture for each test, so the server object, its client and their state
// do not carry over from one test to the next.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { SORVEN_REQUIRE_SERVICE(AccountServer::available(), "account test server (ctest fixture)"); }

    // Runs one call to its end on the main loop.
    Result<HttpResponse, HttpError> run(HttpClient::Call call, HttpClient* on = nullptr) {
        // Empty until the completion has fired, which is what the wait below looks for. Any
        // completion the caller had set on the call is replaced.
        std::optional<Result<HttpResponse, HttpError>> result;
        call.completion = [&](Result<HttpResponse, HttpError> r) {
            EXPECT_TRUE(MainLoop::shared().isCurrent());
            result.emplace(std::move(r));
        };
        (on ? *on : client).start(std::move(call));
        EXPECT_TRUE(runMainUntil([&] { return result.has_value(); }));
        // If the wait gave up, a default error goes back instead of reading an empty optional. The
        // EXPECT above has already failed the test by then.
        return result ? std::move(*result) : Result<HttpResponse, HttpError>(HttpError{});
    }

    // Sets nothing but the URL and leaves the method at its default, which the GET routes here
    // answer. Tests that post set the method themselves.
    static HttpClient::Call get(const std::string& url) {
        HttpClient::Call call;
        call.request.url = url;
        return call;
    }

    // Declared before the client, so it is destroyed after it: the client is gone before the
    // server object goes.
    AccountServer server;
    HttpClient client{MainLoop::shared(), HostClock::shared()};
};

// Retries while the repeat count allows, marking each attempt in a header.
class CountingInterceptor final : public HttpInterceptor {
public:
    // Counts the repeats after the first send, so 2 allows three sends in all and 0 allows one.
    explicit CountingInterceptor(int repeats) : repeats_(repeats) {}
    // Runs once for each send, repeats included. The old value is written before the increment, so
    // the first send carries 0.
    void adapt(HttpRequest& request) override { request.headers.set("X-Attempt", std::to_string(adapted_++)); }
    void retry(const HttpFailure& failure, std::function<void(RetryDecision)> decide) override {
        {
            // The lock covers only the list and is released before decide is called. Whatever
            // decide sets off may then come back to this object without blocking on its own mutex.
            std::lock_guard lock(mutex_);
            failures_.push_back(failure);
        }
        // With two repeats allowed, counts 0 and 1 answer retry and count 2 answers doNotRetry.
        // The failure is recorded in each case, so the list also holds the last one.
        decide(failure.repeatCount < repeats_ ? RetryDecision::retry : RetryDecision::doNotRetry);
    }
    // Returns a copy made under the lock, so the caller can read it while further failures are
    // added.
    std::vector<HttpFailure> failures() const {
        std::lock_guard lock(mutex_);
        return failures_;
    }

private:
    int repeats_;
    // Atomic, as the list below is locked, so that it does not matter on which thread the client
    // calls the interceptor.
    std::atomic<int> adapted_{0};
    mutable std::mutex mutex_;
    std::vector<HttpFailure> failures_;
};

}  // namespace

TEST_F(HttpClientTest, AnAnswerArrivesOnTheMainLoopWithStatusHeadersAndBody) {
    // The status is 500 on purpose: the call must still succeed and hand over the body and
    // headers.
    server.script({route("GET", "/a", {{{"status", 500}, {"json", {{"k", "v"}}}, {"headers", {{"X-Reply", "1"}}}}})});
    auto call = get(server.base() + "/a?x=1");
    call.request.headers.set("X-Test", "yes");
    auto result = run(std::move(call));
    ASSERT_TRUE(result.ok()) << result.error().localizedDescription();
    // Without a serializer every answer is received, whatever its status.
    EXPECT_EQ(result.value().status, 500);
    EXPECT_EQ(json::parse(result.value().body), json({{"k", "v"}}));
    // Sent as X-Reply and looked up in lower case, so the lookup has to ignore case.
    EXPECT_EQ(result.value().headers.value("x-reply"), "1");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The route was scripted as /a without its query, which the server matches and logs apart from
    // the path.
    EXPECT_EQ(seen[0]["query"], "x=1");
    EXPECT_EQ(seen[0]["headers"]["x-test"], "yes");
}

TEST_F(HttpClientTest, URLsThatAreNotHttpsNorLoopbackHttpAreRefusedBeforeAnythingIsSent) {
    TempDir dir;
    const std::vector<std::pair<std::string, HttpError::Code>> cases{
        {"file:///etc/hostname", HttpError::Code::insecureURL},
        {"http://192.0.2.10/t/" + server.id() + "/a", HttpError::Code::insecureURL},  // remote plain http
        {"ftp://127.0.0.1/t/" + server.id() + "/a", HttpError::Code::insecureURL},
        {"data:text/plain,hello", HttpError::Code::insecureURL},
        {"not a url", HttpError::Code::invalidURL},
        {server.base() + "/a b", HttpError::Code::invalidURL},
        {"", HttpError::Code::invalidURL},
    };
    for (const auto& [url, code] : cases) {
        auto call = get(url);
        // Each case is made a download, so a refusal must also come before the destination file is
        // created. A file URL that got through could otherwise end up as a copy of a local file.
        call.downloadDestination = dir / "out.bin";
        auto result = run(std::move(call));
        ASSERT_FALSE(result.ok()) << url;
        EXPECT_EQ(result.error().code, code) << url << ": " << result.error().localizedDescription();
        EXPECT_FALSE(fs::exists(dir / "out.bin")) << url;
    }
    // The log and the folder are checked once after all cases: no request from any of them, and no
    // temporary file either.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(HttpClientTest, TlsPeersAreVerified) {
    SORVEN_REQUIRE_SERVICE(!server.tlsBase().empty(), "TLS listener of the account test server (openssl)");
    // The route would answer normally, so a client that skipped verification would get a result
    // and fail the next check.
    server.script({route("GET", "/a", {{{"json", {{"k", "v"}}}}})});
    auto result = run(get(server.tlsBase() + "/a"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, HttpError::Code::transport);
    // The transport code also covers dropped connections and deadlines. The message shows that it
    // was the certificate that ended this call.
    EXPECT_NE(result.error().message.find("certificate"), std::string::npos) << result.error().message;
    // The handshake failed, so no request reached the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, RedirectsAreCheckedAndCredentialsStayWithTheirOrigin) {
    // Each starting route leads to one kind of target: the same origin, another origin, remote
    // plain http, a local file, or itself. The two landing routes differ by method, so their
    // bodies tell which method arrived.
    server.script({
        route("GET", "/same", {{{"status", 302}, {"headers", {{"Location", server.base() + "/landing"}}}}}),
        route("GET", "/cross", {{{"status", 301}, {"headers", {{"Location", server.otherBase() + "/landing"}}}}}),
        route("GET", "/remote", {{{"status", 302}, {"headers", {{"Location", "http://192.0.2.10/pack.zip"}}}}}),
        route("GET", "/file", {{{"status", 302}, {"headers", {{"Location", "file:///etc/passwd"}}}}}),
        route("POST", "/see-other", {{{"status", 303}, {"headers", {{"Location", server.base() + "/landing"}}}}}),
        route("POST", "/keep", {{{"status", 307}, {"headers", {{"Location", server.base() + "/landing"}}}}}),
        route("GET", "/loop", {{{"status", 302}, {"headers", {{"Location", server.base() + "/loop"}}}}}),
        route("GET", "/landing", {{{"body", "here"}}}),
        route("POST", "/landing", {{{"body", "posted"}}}),
    });
    // Every call starts with both credential headers, so a header absent at the landing was
    // removed on the way.
    auto withCredentials = [&](const std::string& path, const std::string& method = "GET") {
        auto call = get(server.base() + path);
        call.request.method = method;
        call.request.body = method == "POST" ? "payload" : "";
        call.request.headers.set("Authorization", "Bearer secret");
        call.request.headers.set("Cookie", "session=secret");
        return call;
    };

    auto same = run(withCredentials("/same"));
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(same.value().body, "here");
    auto cross = run(withCredentials("/cross"));
    ASSERT_TRUE(cross.ok());
    EXPECT_EQ(cross.value().body, "here");

    // The log is in order of arrival: the first landing comes from /same, the second from /cross.
    auto landings = server.requests("GET", "/landing");
    ASSERT_EQ(landings.size(), 2u);
    EXPECT_EQ(landings[0]["server"], "main");
    EXPECT_EQ(landings[0]["headers"].value("authorization", ""), "Bearer secret");
    EXPECT_EQ(landings[1]["server"], "other");
    // The other listener is a different origin, so the redirect is followed but neither credential
    // goes with it. The same-origin landing above kept its Authorization header.
    EXPECT_FALSE(landings[1]["headers"].contains("authorization"));
    EXPECT_FALSE(landings[1]["headers"].contains("cookie"));

    for (const std::string path : {"/remote", "/file"}) {
        auto refused = run(withCredentials(path));
        ASSERT_FALSE(refused.ok()) << path;
        // A redirect target is held to the same rule as a first URL and fails with the same code.
        EXPECT_EQ(refused.error().code, HttpError::Code::insecureURL) << path;
    }
    auto loop = run(withCredentials("/loop"));
    ASSERT_FALSE(loop.ok());
    EXPECT_EQ(loop.error().code, HttpError::Code::tooManyRedirects);

    // 303 turns a POST into a GET without body; 307 repeats the POST as it was.
    ASSERT_TRUE(run(withCredentials("/see-other", "POST")).ok());
    auto kept = run(withCredentials("/keep", "POST"));
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.value().body, "posted");
    auto posts = server.requests("POST", "/landing");
    // Only /keep posted to the landing; a second entry would mean that the 303 had kept its
    // method.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["body"], "payload");
    // The three are /same, /cross and now /see-other. The refused redirects and the loop add none.
    EXPECT_EQ(server.requests("GET", "/landing").size(), 3u);
}

TEST_F(HttpClientTest, TheInterceptorAdaptsEverySendAndDecidesOnRepeatsOfFailures) {
    // One scripted answer serves all three sends to /flaky. The other route drops the connection
    // without answering.
    server.script(
        {route("GET", "/flaky", {{{"status", 401}, {"body", "nope"}}}), route("GET", "/silent", {{{"drop", true}}})});
    auto interceptor = std::make_shared<CountingInterceptor>(2);
    auto call = get(server.base() + "/flaky");
    call.interceptor = interceptor;
    // The body is not what the caller wants: a failure offered to the interceptor.
    call.serializer = [](const HttpResponse& r) -> std::optional<HttpError> {
        // An error returned here turns a received answer into a failure. It carries the status
        // along, which is how 401 reaches the interceptor.
        if (r.body == "nope") return HttpError{HttpError::Code::decoding, "not the model", r.status};
        return std::nullopt;
    };
    auto result = run(std::move(call));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, HttpError::Code::decoding);

    auto sent = server.requests("GET", "/flaky");
    // The first send and two repeats. The interceptor is asked after each, so its list is also
    // three long, with repeat counts 0, 1 and 2.
    ASSERT_EQ(sent.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sent[i]["headers"]["x-attempt"], std::to_string(i));
    auto failures = interceptor->failures();
    ASSERT_EQ(failures.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(failures[i].repeatCount, i);
        EXPECT_EQ(failures[i].statusCode, 401);
        // The ID belongs to the call and not to a single send, so repeats can be told apart from
        // new calls.
        EXPECT_EQ(failures[i].requestID, failures[0].requestID);
    }
    EXPECT_EQ(failures[0].requestID.size(), 36u);

    // No answer at all: a transport failure without a status.
    auto silent = std::make_shared<CountingInterceptor>(0);
    auto dropped = get(server.base() + "/silent");
    dropped.interceptor = silent;
    auto lost = run(std::move(dropped));
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error().code, HttpError::Code::transport);
    EXPECT_EQ(lost.error().statusCode, std::nullopt);
    ASSERT_EQ(silent->failures().size(), 1u);
    EXPECT_EQ(silent->failures()[0].statusCode, std::nullopt);
}

TEST_F(HttpClientTest, ADownloadReplacesItsDestinationOnlyWithA2xxAnswer) {
    constexpr int size = 3'000'000;
    server.script({route("GET", "/pack.zip", {{{"bytes", size}}}), route("GET", "/missing.zip", {{{"status", 404}}})});
    TempDir dir;
    const fs::path destination = dir / "library" / "pack.zip";

    // Missing folders are made, and the file is replaced as a whole.
    std::vector<double> fractions;
    auto call = get(server.base() + "/pack.zip");
    call.downloadDestination = destination;
    call.downloadProgress = [&](double f) { fractions.push_back(f); };
    ASSERT_TRUE(run(std::move(call)).ok());
    EXPECT_EQ(fs::file_size(destination), static_cast<std::uintmax_t>(size));
    TempDir reference;
    // The helper writes the same pattern the server sends for a bytes route, so equal hashes prove
    // the content and not just the length.
    writePatternFile(reference / "expected", size);
    EXPECT_EQ(sha256Hex(destination), sha256Hex(reference / "expected"));
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    // Progress may repeat a value but must not go back, and the last one reported is exactly 1.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));

    // Puts a three-byte file in place, so the size check below fails if the destination is kept.
    std::ofstream(destination) << "old";
    call = get(server.base() + "/pack.zip");
    call.downloadDestination = destination;
    ASSERT_TRUE(run(std::move(call)).ok());
    EXPECT_EQ(fs::file_size(destination), static_cast<std::uintmax_t>(size));

    // An error page never takes the file's place.
    std::ofstream(destination) << "old";
    call = get(server.base() + "/missing.zip");
    call.downloadDestination = destination;
    auto missing = run(std::move(call));
    ASSERT_FALSE(missing.ok());
    // The first test accepted a 500 as an answer, since nothing was to be saved. With a
    // destination set, a status outside 2xx is an error even without a serializer.
    EXPECT_EQ(missing.error().code, HttpError::Code::unacceptableStatus);
    EXPECT_EQ(missing.error().statusCode, 404);
    EXPECT_EQ(readFile(destination), "old");
    // No temporary file is left behind either way.
    std::vector<fs::path> left;
    // Runs after two good downloads and a failed one, so it covers the clean-up of both outcomes.
    for (const auto& entry : fs::directory_iterator(dir / "library")) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"pack.zip"});
}

TEST_F(HttpClientTest, AMultipartFormSendsItsPartsInOrderAndStreamsLargeFiles) {
    server.script({route("POST", "/upload", {{{"json", {{"hash", "h"}}}}})});
    TempDir dir;
    struct Case {
        std::size_t size;
        bool streamed;
    };
    // The two sizes lie on either side of the point where the client turns from building the form
    // in memory to streaming it. Moving that point past either size breaks the memory checks
    // below.
    for (const Case c : {Case{6'000'000, false}, Case{12'000'000, true}}) {
        const fs::path file = dir / ("clip-" + std::to_string(c.size) + ".mp4");
        writePatternFile(file, c.size);
        auto call = get(server.base() + "/upload");
        call.request.method = "POST";
        call.request.multipart.emplace();
        // The first part names a file and leaves its inline data empty. The second holds inline
        // text with an empty path, and has neither a file name nor a content type.
        call.request.multipart->parts.push_back({file.filename(), file.filename().string(), "video/mp4", {}, file});
        call.request.multipart->parts.push_back({"metadata", std::nullopt, std::nullopt, R"({"fileSize":1})", {}});
        std::vector<double> fractions;
        call.uploadProgress = [&](double f) { fractions.push_back(f); };

        // The heap in use while the form goes out: a form read into memory
        // holds the file there; a streamed one only curl's buffers.
        malloc_trim(0);
        const auto before = mallinfo2().uordblks;
        std::atomic<bool> sampling{true};
        std::atomic<std::size_t> peak{before};
        // Samples on a thread of its own because run() keeps this one busy until the upload ends.
        // The peak starts at the reading taken before, so the growth cannot come out negative.
        std::thread sampler([&] {
            while (sampling) {
                const std::size_t now = mallinfo2().uordblks;
                if (now > peak) peak = now;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        auto result = run(std::move(call));
        // Stopped and joined before the first ASSERT, which returns from the test when it fails.
        // Destroying a thread that is still joinable would end the whole program.
        sampling = false;
        sampler.join();
        ASSERT_TRUE(result.ok()) << result.error().localizedDescription();
        const std::size_t growth = peak - before;
        RecordProperty("heap_growth_" + std::to_string(c.size), std::to_string(growth));
#if !SORVEN_ADDRESS_SANITIZER
        // AddressSanitizer brings its own allocator, so these readings mean nothing there and the
        // growth is only recorded. The 6,000,000 byte case proves that the sampling can see a form
        // held in memory; without it the low figure of the streamed case would prove little.
        if (c.streamed)
            EXPECT_LT(growth, 4'000'000u) << "a " << c.size << " byte form was held in memory";
        else
            EXPECT_GE(growth, c.size) << "the memory reading missed a form held in memory";
#else
        (void)growth;
#endif
        EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

        auto sent = server.requests("POST", "/upload");
        ASSERT_FALSE(sent.empty());
        // Both rounds post to the same route, so the last entry is the upload just made.
        const auto& parts = sent.back()["parts"];
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0]["name"], file.filename().string());
        EXPECT_EQ(parts[0]["filename"], file.filename().string());
        EXPECT_EQ(parts[0]["contentType"], "video/mp4");
        EXPECT_EQ(parts[0]["size"], c.size);
        EXPECT_EQ(parts[0]["sha256"], sha256Hex(file));
        EXPECT_EQ(parts[1]["name"], "metadata");
        // What was left out of the part must be absent from what is sent, not present as an empty
        // value.
        EXPECT_TRUE(parts[1]["filename"].is_null());
        EXPECT_TRUE(parts[1]["contentType"].is_null());
        EXPECT_EQ(parts[1]["text"], R"({"fileSize":1})");
    }

    // A file that cannot be read fails before anything is sent.
    auto call = get(server.base() + "/upload");
    call.request.method = "POST";
    call.request.multipart.emplace();
    call.request.multipart->parts.push_back({"gone.mp4", "gone.mp4", "video/mp4", {}, dir / "gone.mp4"});
    auto gone = run(std::move(call));
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().code, HttpError::Code::multipartEncoding);
    // Still the two uploads of the loop above: the unreadable file added no request.
    EXPECT_EQ(server.requests("POST", "/upload").size(), 2u);
}

TEST_F(HttpClientTest, TracesNeverHoldCredentialsAndAnswersAreBounded) {
    server.script({route("GET", "/a", {{{"body", "ok"}, {"headers", {{"Set-Cookie", "id=cookie-secret"}}}}}),
                   route("GET", "/big", {{{"bytes", 5000}}})});
    // Guards the trace text, which the callback appends to and the test reads. The checks below
    // take it as well.
    std::mutex mutex;
    std::string trace;
    HttpClient::Options options;
    options.maxBodyBytes = 1000;
    options.trace = [&](std::string_view text) {
        std::lock_guard lock(mutex);
        trace.append(text);
    };
    // The options are given when a client is built, so the fixture's client cannot be used for
    // this.
    HttpClient traced(MainLoop::shared(), HostClock::shared(), options);
    auto call = get(server.base() + "/a");
    call.request.headers.set("Authorization", "Bearer token-secret");
    call.request.headers.set("Cookie", "id=cookie-secret");
    ASSERT_TRUE(run(std::move(call), &traced).ok());
    {
        std::lock_guard lock(mutex);
        // The trace must hold the request line; with an empty trace the checks for absent secrets
        // would pass without proving anything.
        EXPECT_NE(trace.find("> GET /t/" + server.id() + "/a"), std::string::npos) << trace;
        EXPECT_NE(trace.find("Authorization: <redacted>"), std::string::npos) << trace;
        EXPECT_NE(trace.find("Set-Cookie: <redacted>"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("token-secret"), std::string::npos) << trace;
        // This value is in both the Cookie sent and the Set-Cookie received, so one search covers
        // both directions.
        EXPECT_EQ(trace.find("cookie-secret"), std::string::npos) << trace;
    }
    // 5000 bytes against a limit of 1000: the call fails instead of returning a shortened body.
    auto big = run(get(server.base() + "/big"), &traced);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().code, HttpError::Code::responseTooLarge);
}

TEST_F(HttpClientTest, EveryCallEndsByItsDeadlineHoweverSlowlyTheAnswerTrickles) {
    // A byte every 0.9 s stays above the low-speed guard's one byte a second.
    const json trickle = {{"bytes", 200}, {"interval", 0.9}};
    server.script({route("GET", "/slow", {trickle}), route("GET", "/slow.zip", {trickle})});
    HttpClient::Options options;
    // Ordinary calls and downloads have separate deadlines. Both are set to 1.5 s, as the loop
    // below runs one call of each kind.
    options.requestDeadline = std::chrono::milliseconds(1500);
    options.downloadDeadline = std::chrono::milliseconds(1500);
    HttpClient bounded(MainLoop::shared(), HostClock::shared(), options);
    TempDir dir;
    std::ofstream(dir / "pack.zip") << "old";

    auto call = get(server.base() + "/slow");
    auto download = get(server.base() + "/slow.zip");
    download.downloadDestination = dir / "pack.zip";
    // Counts the calls that failed after their status had arrived. Such a call must be in the
    // server's log.
    std::size_t answered = 0;
    for (auto* c : {&call, &download}) {
        // Done in full, the answer would take three minutes.
        auto result = run(std::move(*c), &bounded);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, HttpError::Code::transport) << result.error().localizedDescription();
        // A busy machine may reach the deadline before the server has
        // answered at all; whatever did arrive was the trickle's start.
        if (result.error().statusCode) {
            EXPECT_EQ(result.error().statusCode, 200);
            ++answered;
        }
    }
    // The part of the download that had arrived must not have touched the existing file.
    EXPECT_EQ(readFile(dir / "pack.zip"), "old");
    // The server logs a request before it answers, and gets at most one a
    // call: no attempt followed the deadline. One it had not read by then
    // may still be on its way to its log.
    const auto seen = server.requests().size();
    // With one call answered, for example, the log may hold one entry or two, but not none.
    EXPECT_GE(seen, answered);
    EXPECT_LE(seen, 2u);
}

TEST_F(HttpClientTest, AHostAnnouncingMoreThanTheCallerTakesIsRefusedAtItsHeadersNotAtADeadlineItsSizeSet) {
    // 8 GiB promised, two bytes a second delivered: trusted, that size would
    // hold the download for a day and a half.
    server.script(
        {route("GET", "/pack.zip", {{{"bytes", 4000}, {"chunk", 2}, {"interval", 1.0}, {"announce", 8ull << 30}}})});
    TempDir dir;
    std::ofstream(dir / "pack.zip") << "old";
    auto call = get(server.base() + "/pack.zip");
    call.downloadDestination = dir / "pack.zip";
    // 1 MiB, so the announced 8 GiB is 8192 times what the caller takes.
    call.maxDownloadBytes = 1u << 20;
    const auto started = std::chrono::steady_clock::now();
    auto result = run(std::move(call));
    ASSERT_FALSE(result.ok());
    // The code tells the two endings apart: running into a deadline would give a transport error,
    // as in the test before.
    EXPECT_EQ(result.error().code, HttpError::Code::responseTooLarge) << result.error().localizedDescription();
    // The time is printed for information only; no check depends on it.
    std::cout
        << "refused after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
        << " ms\n";
    // The refusal comes before anything replaces the destination, so the earlier file is still
    // whole.
    EXPECT_EQ(readFile(dir / "pack.zip"), "old");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"pack.zip"}) << "the temporary file goes";
}

TEST_F(HttpClientTest, ADownloadsDeadlineGrowsWithItsAnnouncedSizeFromWhenItsHeadersArrive) {
    // The deadlines run on a clock the test moves, and the server answers
    // when the test lets it: nothing here depends on how busy the machine is.
    // A base of 10 s, and 10 s more for the megabyte the headers announce.
    constexpr int size = 1'000'000;
    // Time stands still unless the test advances it, so a slow machine cannot use up a deadline.
    VirtualClock clock(Instant{std::chrono::seconds(1000)});
    HttpClient::Options options;
    options.downloadDeadline = std::chrono::seconds(10);
    // 1,000,000 bytes at this rate add 10 s to the base of 10 s, which gives 20 s counted from the
    // headers.
    options.deadlineBytesPerSecond = 100'000;
    HttpClient bounded(MainLoop::shared(), clock, options);
    TempDir dir;
    struct Case {
        const char* name;
        // How long the answer's headers, and then the rest of its body, take.
        std::chrono::seconds beforeHeaders, afterHeaders;
        bool arrives;
    };
    // In the first case the headers come at 9 s, within the base of 10, and the body takes 15 of
    // its 20 s. Its total of 24 s would fail if the count began at the start of the call. In the
    // second case the body takes 21 s, one more than allowed.
    for (const Case& c : {
             // Slower than the base twice over, yet within what the size adds
             // to it from the headers: the time before them is no part of it.
             Case{"slow server, slow body", std::chrono::seconds(9), std::chrono::seconds(15), true},
             // Past the base and the size's share after the headers: cut off.
             Case{"body past its deadline", std::chrono::seconds(1), std::chrono::seconds(21), false},
         }) {
        SCOPED_TRACE(c.name);
        // Each case has its own path and hold names, so the wait for exactly one logged request
        // works in both, and a release frees only its own answer.
        const std::string name = c.arrives ? "slow" : "late", path = "/" + name + ".zip";
        server.script({route("GET", path,
                             {{{"bytes", size},
                               {"chunk", size / 10},
                               {"holdHeaders", name + "-headers"},
                               {"holdBody", name + "-body"}}})});
        auto call = get(server.base() + path);
        call.downloadDestination = dir / "pack.zip";
        std::atomic<bool> started{false};
        call.downloadProgress = [&](double) { started = true; };
        std::optional<Result<HttpResponse, HttpError>> result;
        // The call is started directly instead of through run(), which would not return until the
        // end, while this test has to move the clock halfway.
        call.completion = [&](Result<HttpResponse, HttpError> r) { result.emplace(std::move(r)); };
        bounded.start(std::move(call));

        // The clock moves only once the server has the request, so the time falls into the wait
        // for the headers.
        ASSERT_TRUE(runMainUntil([&] { return server.requests("GET", path).size() == 1; }));
        clock.advance(c.beforeHeaders);
        server.release(name + "-headers");
        // The headers and the first tenth have arrived.
        ASSERT_TRUE(runMainUntil([&] { return started.load() || result.has_value(); }));
        clock.advance(c.afterHeaders);
        // The transfer looks at its deadline at least once a second while it waits.
        if (!c.arrives) {
            ASSERT_TRUE(runMainUntil([&] { return result.has_value(); }));
        }
        // In the late case the result is already there, and the wait below returns at once.
        server.release(name + "-body");
        ASSERT_TRUE(runMainUntil([&] { return result.has_value(); }));
        if (c.arrives) {
            ASSERT_TRUE(result->ok()) << result->error().localizedDescription();
            EXPECT_EQ(fs::file_size(dir / "pack.zip"), static_cast<std::uintmax_t>(size));
        } else {
            ASSERT_FALSE(result->ok());
            // The message is compared because a transport code alone would not show that the
            // size's deadline was the cause.
            EXPECT_EQ(result->error().message, "The download took longer than its size allows");
        }
    }
}
