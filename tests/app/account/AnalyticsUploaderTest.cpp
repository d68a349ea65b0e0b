// The analytics client against a collector on loopback (the account test
// server): batches of JSON events posted with the write key as the basic
// credential, properties of each kind kept as that kind and absent ones
// left out, "app_end" delivered by the final flush, a server failure kept
// for the next upload, and the key in no log line.
#include <gtest/gtest.h>

#include "account/AccountTestSupport.h"
#include "kit/account/AnalyticsUploader.h"

namespace sorven {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class AnalyticsUploaderTest : public testing::Test {
protected:
    void SetUp() override { SORVEN_REQUIRE_SERVICE(test::AccountServer::available(), "account server"); }

    AnalyticsUploader::Configuration configuration() const {
        AnalyticsUploader::Configuration c;
        c.writeKey = writeKey;
        c.endpoint = server.base() + "/collect";
        c.flushAt = 3;
        c.flushInterval = std::chrono::hours(1);
        return c;
    }
    std::vector<json> batches() const {
        std::vector<json> out;
        for (const auto& request : server.requests("POST", "/collect"))
            out.push_back(json::parse(request["body"].get<std::string>())["batch"]);
        return out;
    }

    const std::string writeKey = "wk-secret-4711";
    test::AccountServer server;
};

TEST_F(AnalyticsUploaderTest, EventsGoOutInBatchesWithTheirPropertiesAndTheLastFlushCarriesAppEnd) {
    server.script({test::route("POST", "/collect", {json{{"json", json::object()}}})});
    test::LogCapture log;
    AnalyticsUploader uploader(configuration());
    uploader.track("app_start", std::nullopt);
    uploader.identify("user-1", {{"email", std::string("a@b.test")}});
    uploader.track("scene_selected",
                   AnalyticsProperties{
                       {"index", std::int64_t{2}}, {"blurred", true}, {"zoom", 1.5}, {"name", std::string("Intro")}});
    // Three queued: the first batch leaves on its own.
    ASSERT_TRUE(test::eventually([&] { return batches().size() == 1; }, 20s));
    uploader.track("empty_properties", AnalyticsProperties{});
    uploader.track("app_end", std::nullopt);
    ASSERT_TRUE(uploader.flushAndWait(20s));

    const auto sent = batches();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[0].size(), 3u);
    EXPECT_EQ(sent[0][0]["event"], "app_start");
    EXPECT_FALSE(sent[0][0].contains("properties"));
    EXPECT_FALSE(sent[0][0].contains("userId"));
    EXPECT_EQ(sent[0][1]["type"], "identify");
    EXPECT_EQ(sent[0][1]["traits"]["email"], "a@b.test");
    const auto& properties = sent[0][2]["properties"];
    EXPECT_TRUE(properties["index"].is_number_integer());
    EXPECT_TRUE(properties["blurred"].is_boolean());
    EXPECT_TRUE(properties["zoom"].is_number_float());
    EXPECT_EQ(properties["name"], "Intro");
    EXPECT_EQ(sent[0][2]["userId"], "user-1");
    ASSERT_EQ(sent[1].size(), 2u);
    EXPECT_EQ(sent[1][0]["properties"], json::object()) << "an empty dictionary is not the same as none";
    EXPECT_EQ(sent[1].back()["event"], "app_end");
    for (const auto& batch : sent)
        for (const auto& message : batch) {
            EXPECT_TRUE(message.contains("messageId") && message.contains("timestamp") &&
                        message.contains("anonymousId"));
        }

    for (const auto& request : server.requests("POST", "/collect")) {
        EXPECT_EQ(request["headers"]["authorization"], "Basic d2stc2VjcmV0LTQ3MTE6");  // "wk-secret-4711:"
        EXPECT_EQ(request["headers"]["content-type"], "application/json");
        EXPECT_EQ(request["body"].get<std::string>().find(writeKey), std::string::npos);
    }
    for (const auto& line : log.messages()) EXPECT_EQ(line.find(writeKey), std::string::npos) << line;
}

TEST_F(AnalyticsUploaderTest, AServerFailureKeepsTheEventsForTheNextUploadAndARefusalDropsThem) {
    server.script({test::route("POST", "/collect",
                               {json{{"status", 503}}, json{{"json", json::object()}}, json{{"status", 400}},
                                json{{"json", json::object()}}})});
    test::LogCapture log;
    AnalyticsUploader uploader(configuration());
    uploader.track("first", std::nullopt);
    EXPECT_FALSE(uploader.flushAndWait(20s)) << "the 503 leaves the event queued";
    EXPECT_TRUE(uploader.flushAndWait(20s));
    uploader.track("refused", std::nullopt);
    EXPECT_TRUE(uploader.flushAndWait(20s)) << "a refused batch is not kept";
    uploader.track("after", std::nullopt);
    EXPECT_TRUE(uploader.flushAndWait(20s));

    const auto sent = batches();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], sent[1]) << "the same events, the same message ids";
    EXPECT_EQ(sent[2][0]["event"], "refused");
    ASSERT_EQ(sent[3].size(), 1u);
    EXPECT_EQ(sent[3][0]["event"], "after");
    bool warned = false;
    for (const auto& line : log.messages()) {
        warned |= line.find("Analytics upload failed: status 503") != std::string::npos;
        EXPECT_EQ(line.find(writeKey), std::string::npos) << line;
    }
    EXPECT_TRUE(warned);
}

TEST_F(AnalyticsUploaderTest, WithoutAnEndpointOrAKeyNothingIsSent) {
    for (auto [key, endpoint] :
         std::vector<std::pair<std::string, std::string>>{{writeKey, ""}, {"", server.base() + "/collect"}}) {
        auto c = configuration();
        c.writeKey = key, c.endpoint = endpoint, c.flushAt = 1;
        AnalyticsUploader uploader(c);
        EXPECT_FALSE(uploader.isEnabled());
        uploader.track("app_start", std::nullopt);
        EXPECT_TRUE(uploader.flushAndWait(1s));
    }
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace sorven
