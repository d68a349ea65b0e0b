// The debug window's rules without Qt: the log's collapsing and bound, the
// graph's intervals per phone, the camera clients' order and cells, the
// capture rows, the request log with its credentials hidden, and the
// frame-rate and first-run texts.
#include <gtest/gtest.h>

#include "app/debug/model/CaptureSessionRows.h"
#include "app/debug/model/DALClientRows.h"
#include "app/debug/model/DebugAPIHelper.h"
#include "app/debug/model/DebugLogList.h"
#include "app/debug/model/DebugTexts.h"
#include "app/debug/model/NetworkIntervalTable.h"
#include "app/debug/model/Redaction.h"
#include "kit/platform/MainLoop.h"

namespace sorven::debugwindow {
namespace {

using namespace std::chrono_literals;

std::vector<std::pair<std::string, std::int64_t>> rowsOf(const DebugLogList& list) {
    std::vector<std::pair<std::string, std::int64_t>> rows;
    for (std::size_t i = 0; i < list.size(); ++i) rows.emplace_back(list.row(i).log, list.row(i).count);
    return rows;
}

TEST(DebugLogListTest, RepeatsCollapseNewestFirstAndTheOldestGoesWhenFull) {
    using Rows = std::vector<std::pair<std::string, std::int64_t>>;
    struct Case {
        std::vector<std::string> logged;
        std::size_t capacity;
        Rows rows;
    };
    // Only the newest row can absorb a repeat, so A, B, A keeps two rows for A. The capacity
    // bounds rows, not messages: with room for two, C pushes out A, the second C raises a count
    // without taking a row, and D pushes out B, which leaves D once and C twice.
    const Case cases[] = {
        {{"A", "A", "A"}, 10, {{"A", 3}}},
        {{"A", "B", "A"}, 10, {{"A", 1}, {"B", 1}, {"A", 1}}},
        {{"A", "A", "B", "B", "B"}, 10, {{"B", 3}, {"A", 2}}},
        {{"A", "B", "C", "C", "D"}, 2, {{"D", 1}, {"C", 2}}},
        // A message is compared whole: a prefix is another message.
        {{"error", "error: disk", ""}, 10, {{"", 1}, {"error: disk", 1}, {"error", 1}}},
    };
    for (const auto& c : cases) {
        DebugLogList list(c.capacity);
        for (const auto& message : c.logged) list.add(message);
        EXPECT_EQ(rowsOf(list), c.rows);
    }
}

// An empty name builds a link with no device behind it; other names get a network device whose id
// is derived from the name.
ConnectionGroup::Cameras cameras(std::initializer_list<std::pair<std::int64_t, std::string>> phones) {
    ConnectionGroup::Cameras table;
    for (const auto& [id, name] : phones)
        table.emplace(id, name.empty() ? Camera::noCamera()
                                       : Camera::networkCamera(NetworkDevice::make("id-" + name, name, nullptr)));
    return table;
}

IdentifiableNetworkMessage video(std::int64_t link) { return {link, "id", SorvenMessage(HEVCData(1, ByteBuffer{}))}; }

TEST(NetworkIntervalTableTest, EachLinkKeepsTheIntervalsOfItsVideoMessagesInLinkOrder) {
    NetworkIntervalTable table;
    const Instant start{};
    // Link order, not arrival order or name order, sets both lists.
    table.reset(cameras({{7, "Zed"}, {3, ""}, {5, "Amy"}}), start);
    EXPECT_EQ(table.labels(), (std::vector<std::string>{"Unknown", "Amy", "Zed"}));

    // The first interval of a link runs from the instant given to reset, the next one from the
    // link's previous message: 33 ms and then 66 - 33 = 33 ms.
    table.record(video(5), start + 33ms);
    table.record(video(5), start + 66ms);
    // Link 7 is timed against its own past, so this gives 40 ms from the start although link 5 was
    // last heard at 66 ms.
    table.record(video(7), start + 40ms);
    // Not video, not a known link, or empty: never counted.
    table.record({5, "id", SorvenMessage(GeneralSettings(1, {}, {}, {}, {}, {}))}, start + 70ms);
    table.record(video(99), start + 80ms);
    table.record({5, "id", std::nullopt}, start + 90ms);
    // The phone without a device is timed but keeps nothing.
    table.record(video(3), start + 10ms);

    const auto series = table.series();
    ASSERT_EQ(series.size(), 3u);
    EXPECT_TRUE(series[0].empty());
    // A size of two also shows that the settings message at 70 ms and the empty one at 90 ms left
    // link 5 alone; counting the first would have added a 4 ms interval.
    ASSERT_EQ(series[1].size(), 2u);
    EXPECT_DOUBLE_EQ(series[1][0], 0.033);
    EXPECT_DOUBLE_EQ(series[1][1], 0.033);
    EXPECT_EQ(series[2], std::vector<double>{0.040});
}

TEST(NetworkIntervalTableTest, APhoneKeepsItsLastNinetyIntervalsUntilThePhonesChange) {
    NetworkIntervalTable table;
    Instant now{};
    table.reset(cameras({{1, "Phone"}}), now);
    // Message i comes i ms after the one before it, so an interval's value tells which message
    // made it. Of the 100 recorded, the first ten have gone and 11 ms to 100 ms remain, oldest at
    // the front.
    for (int i = 1; i <= 100; ++i) {
        now += std::chrono::milliseconds(i);
        table.record(video(1), now);
    }
    auto series = table.series();
    ASSERT_EQ(series.at(0).size(), 90u);
    EXPECT_DOUBLE_EQ(series[0].front(), 0.011);
    EXPECT_DOUBLE_EQ(series[0].back(), 0.100);

    // Link 1 stays connected across this reset, yet its intervals are dropped too: a changed set
    // of phones starts all series afresh.
    table.reset(cameras({{1, "Phone"}, {2, "Other"}}), now);
    EXPECT_EQ(table.series(), (std::vector<std::vector<double>>{{}, {}}));
    table.reset({}, now);
    EXPECT_TRUE(table.labels().empty());
    EXPECT_TRUE(table.series().empty());
}

// The uuid text must be well formed, as the parse result is dereferenced directly. The client
// starts as not running and with no frame rates reported.
DALClientRow client(std::string uuid, std::optional<std::string> name) {
    return {*parseUuid(uuid), std::move(name), false, std::nullopt, std::nullopt};
}

// A client without a name is shown by the first digit of its uuid, so nameless clients in one list
// need to differ in that digit to be told apart.
std::vector<std::string> orderOf(const std::vector<DALClientRow>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.processName.value_or(uuidToString(row.uuid).substr(0, 1)));
    return names;
}

TEST(DALClientRowsTest, NamedClientsComeFirstByNameDescendingTheRestByUuidDescending) {
    const auto u = [](char c) { return std::string(8, c) + "-0000-0000-0000-000000000000"; };
    EXPECT_EQ(orderOf(sortedDALClients(std::vector{client(u('1'), "a"), client(u('2'), "b")})),
              (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(orderOf(sortedDALClients(std::vector{client(u('A'), std::nullopt), client(u('C'), std::nullopt),
                                                   client(u('B'), std::nullopt)})),
              (std::vector<std::string>{"C", "B", "A"}));
    // Mixed: one order for the whole list, whatever the input order.
    const std::vector<DALClientRow> mixed = {client(u('F'), std::nullopt), client(u('1'), "zoom"),
                                             client(u('0'), std::nullopt), client(u('9'), "obs")};
    // The uuids pull against the names here: obs has 9 and zoom has 1, yet zoom leads because the
    // names decide. F is the highest uuid of the four and still follows both named clients.
    const std::vector<std::string> expected = {"zoom", "obs", "F", "0"};
    EXPECT_EQ(orderOf(sortedDALClients(mixed)), expected);
    EXPECT_EQ(orderOf(sortedDALClients(std::vector<DALClientRow>(mixed.rbegin(), mixed.rend()))), expected);
}

TEST(DALClientRowsTest, CellsByColumnIdentifier) {
    DALClientRow fresh = client("0a1b2c3d-0000-4000-8000-00000000abcd", std::nullopt);
    DALClientRow running = fresh;
    running.processName = "TestClient";
    running.isRunning = true;
    running.inputFPS = 30;
    running.outputFPS = 29;
    struct Case {
        const DALClientRow* row;
        std::size_t index;
        std::string column;
        std::optional<std::string> text;
    };
    // The column identifier is matched with its case, so "UUID" has a text and "uuid" has none,
    // which is distinct from an empty text. The uuid is parsed from lower case and printed in
    // upper case, and rates not yet reported read as 0 FPS.
    const Case cases[] = {
        {&fresh, 0, "client", "# 0"},
        {&fresh, 12, "client", "# 12"},
        {&fresh, 0, "process", "unknown"},
        {&running, 0, "process", "TestClient"},
        {&fresh, 0, "active", "false"},
        {&running, 0, "active", "true"},
        {&fresh, 0, "UUID", "0A1B2C3D-0000-4000-8000-00000000ABCD"},
        {&fresh, 0, "inputFPS", "0 FPS"},
        {&fresh, 0, "outputFPS", "0 FPS"},
        {&running, 0, "inputFPS", "30 FPS"},
        {&running, 0, "outputFPS", "29 FPS"},
        {&running, 0, "uuid", std::nullopt},
        {&running, 0, "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(dalCellText(*c.row, c.index, c.column), c.text) << c.column;
}

// The Type column shows the class name of a session, so renaming this class changes the expected
// rows below.
class StubSession final : public CaptureSessionProtocol {
public:
    explicit StubSession(bool running) : running_(running) {}
    AnyPublisher<std::optional<SampleBuffer>> output() const override { return {}; }
    bool isRunning() const override { return running_; }
    void start() override { running_ = true; }
    void stop() override { running_ = false; }

private:
    bool running_;
};

TEST(CaptureSessionRowsTest, SessionsThenPhonesWithTypeStateAndVision) {
    auto running = std::make_shared<StubSession>(true);
    auto stopped = std::make_shared<StubSession>(false);
    auto gone = std::make_shared<StubSession>(true);
    auto faces = std::make_shared<VisionManager>(MainLoop::shared(), HostClock::shared());
    faces->setShouldDetectFaces(true);
    auto mask = std::make_shared<VisionManager>(MainLoop::shared(), HostClock::shared());
    mask->setShouldGeneratePersonSegmentationMask(true);

    auto rows = captureSessionRows({{"b-screen", stopped}, {"a-cam", running}, {"c-gone", gone}},
                                   {{"PHONE-2", mask}, {"PHONE-1", faces}});
    // This drops the last owner of the session after its row was made, which shows that a row does
    // not keep a session alive. Its texts then fall back to Network and Unknown, the same as for a
    // phone.
    gone.reset();
    std::vector<std::vector<std::string>> texts;
    for (const auto& row : rows) texts.push_back(captureRowTexts(row));
    const std::vector<std::vector<std::string>> expected = {
        {"a-cam", "StubSession", "✅", "⛔️", "⛔️"},    {"b-screen", "StubSession", "⛔️", "⛔️", "⛔️"},
        {"c-gone", "Network", "Unknown", "⛔️", "⛔️"}, {"PHONE-1", "Network", "Unknown", "✅", "⛔️"},
        {"PHONE-2", "Network", "Unknown", "⛔️", "✅"},
    };
    EXPECT_EQ(texts, expected);
}

TEST(RedactionTest, CredentialsAreHiddenAndTheRestStays) {
    // A bare value ends at & or ;, while an Authorization header is hidden to its end, scheme
    // included, since the secret follows a space. In JSON the quotes stay and an escaped quote
    // counts as part of the value. A key needs only to contain token, which is why tokenized is
    // hidden too; the word secret without a key and value is left as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"Authorization: Bearer abc.def", "Authorization: <redacted>"},
        {"authorization=Basic Zm9v", "authorization=<redacted>"},
        {"https://api.test/user?access_token=s3cr3t&page=2", "https://api.test/user?access_token=<redacted>&page=2"},
        {"token=abc&name=x", "token=<redacted>&name=x"},
        {R"({"accessToken": "s3cr3t", "name": "Ann"})", R"({"accessToken": "<redacted>", "name": "Ann"})"},
        {R"({"refresh_token":"a\"b","id":1})", R"({"refresh_token":"<redacted>","id":1})"},
        {R"({"Authorization": "Bearer x"})", R"({"Authorization": "<redacted>"})"},
        {"password=hunter2; user=ann", "password=<redacted>; user=ann"},
        {"page=2&tokenized=no-secret-here", "page=2&tokenized=<redacted>"},
        {"nothing secret here", "nothing secret here"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(redactSecrets(in), out) << in;
}

TEST(DebugAPIHelperTest, RecordedRequestsLoseTheirSecretsAndRenderAsTheLog) {
    DebugAPIHelper store;
    EXPECT_EQ(renderAPILog(store.interactions()).text, "");

    DebugAPIHelper::APIInteraction full;
    full.urlRequest = "https://api.test/user?access_token=s3cr3t";
    full.httpMethod = "get";
    full.parameters = R"({"refreshToken": "r3fr3sh"})";
    full.statusCode = 200;
    full.response = R"({"accessToken": "n3w"})";
    // The time is built as local time, so the expected 09:05:07 holds in whatever zone the test
    // runs. Months count from 0, making 11 December; -1 leaves it to mktime to find out whether
    // daylight saving applies.
    std::tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 11;
    day.tm_mday = 4;
    day.tm_hour = 9;
    day.tm_min = 5;
    day.tm_sec = 7;
    day.tm_isdst = -1;
    full.date = std::chrono::system_clock::from_time_t(std::mktime(&day));
    store.record(full);
    // An interaction with no field set: the missing texts are shown as a question mark in angle
    // brackets and the status as 0, while the Parameters caption is left out altogether.
    store.record({});

    const auto log = renderAPILog(store.interactions());
    const std::string separator = "\n\n" + std::string(60, '=') + "\n\n";
    EXPECT_EQ(log.text,
              "Date: 4-Dec-2026, 09:05:07\n"
              "Request: Get on https://api.test/user?access_token=<redacted>\n"
              "Status code: 200\n"
              "Parameters: \n{\"refreshToken\": \"<redacted>\"}\n"
              "Response: \n{\"accessToken\": \"<redacted>\"}" +
                  separator +
                  "Date: <?>\n"
                  "Request: <?> on <?>\n"
                  "Status code: 0\n"
                  "Response: \n<?>" +
                  separator);
    EXPECT_EQ(log.text.find("s3cr3t"), std::string::npos);
    std::size_t captions = 0, separators = 0;
    for (const auto& span : log.highlights) {
        (span.isSeparator ? separators : captions)++;
        EXPECT_EQ(log.text[span.start], span.isSeparator ? '=' : log.text[span.start]);
    }
    // The first entry has five captions and the second four, as it has no Parameters; each entry
    // ends in one separator span.
    EXPECT_EQ(captions, 9u);
    EXPECT_EQ(separators, 2u);
}

TEST(DebugTextsTest, RatesAndFirstRunFlags) {
    // Low means 1 to 26, with both edges tried from either side, so 0 is not low. 255 is the
    // largest value the 8-bit parameter takes.
    const std::tuple<int, std::string, bool> rates[] = {
        {0, "0fps", false}, {1, "1fps", true}, {26, "26fps", true}, {27, "27fps", false}, {255, "255fps", false}};
    for (const auto& [fps, text, low] : rates) {
        EXPECT_EQ(fpsText(static_cast<std::uint8_t>(fps)), text);
        EXPECT_EQ(isLowFrameRate(static_cast<std::uint8_t>(fps)), low) << fps;
    }
    EXPECT_TRUE(alreadyLaunchedCurrentVersion("1.2", "1.2"));
    EXPECT_TRUE(alreadyLaunchedCurrentVersion(std::nullopt, std::nullopt));
    EXPECT_FALSE(alreadyLaunchedCurrentVersion(std::nullopt, "1.2"));
    EXPECT_FALSE(alreadyLaunchedCurrentVersion("1.1", "1.2"));
}

}  // namespace
}  // namespace sorven::debugwindow
