/*
 * Checks how the account models decode from JSON text: which documents are accepted, which values
 * come out, what an error text may say, and how event dates become moments. Most checks are tables
 * of small variations passed to `decodeAnswer` or `decodeAnswerArray`, with the text or a label
 * printed on failure. The tests do not depend on each other; the all-day one changes the process's
 * time zone and puts it back. The last test feeds randomly damaged documents to the same decoders.
 */
#include <gtest/gtest.h>

#include <random>

#include "kit/account/Event.h"
#include "kit/account/JsonReading.h"
#include "kit/account/NewTokens.h"
#include "kit/account/ScenePackInfoResponse.h"
#include "kit/account/UploadVideoResponse.h"
#include "kit/account/UploadedVideos.h"
#include "kit/account/User.h"

using namespace sorven;
using nlohmann::json;

namespace {

// The valid document the user cases start from. The flags in its settings are the numbers 1 and 0,
// and `created` has a fraction, so reading it as an integer would show.
const char* kUser = R"({"name":"Ada","email":"ada@example.org","role":"admin","created":1700000000.5,"id":"u1",)"
                    R"("settings":{"gCalConnected":1,"productUpdates":0}})";

// Works on a freshly parsed copy, so cases cannot affect each other. An existing key is replaced
// and a new one is added.
json withKey(const char* base, const std::string& key, const json& value) {
    auto j = json::parse(base);
    j[key] = value;
    return j;
}

json withoutKey(const char* base, const std::string& key) {
    auto j = json::parse(base);
    j.erase(key);
    return j;
}

}  // namespace

TEST(AccountModels, AUserDecodesStrictlyByTheRulesOfItsKeys) {
    auto full = decodeAnswer<User>(kUser, "user");
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full.value().name, "Ada");
    EXPECT_EQ(full.value().role, UserRole::admin);
    EXPECT_DOUBLE_EQ(full.value().created, 1700000000.5);
    EXPECT_TRUE(full.value().settings.isCalendarConnected());
    EXPECT_FALSE(full.value().settings.wantsProductUpdates());

    struct Case {
        std::string what;
        json document;
        bool decodes;
    };
    // Each case but the last changes one key of the valid user, so a failure points at that key's
    // rule. Role may be absent or null, yet an unknown role such as "owner" is refused rather than
    // treated as absent. Settings must be there but may be empty, and their flags must be numbers:
    // `true` fails.
    const std::vector<Case> cases{
        {"no role", withoutKey(kUser, "role"), true},
        {"null role", withKey(kUser, "role", nullptr), true},
        {"unknown role", withKey(kUser, "role", "owner"), false},
        {"role in other case", withKey(kUser, "role", "Admin"), false},
        {"no settings", withoutKey(kUser, "settings"), false},
        {"empty settings", withKey(kUser, "settings", json::object()), true},
        {"settings as Booleans", withKey(kUser, "settings", {{"productUpdates", true}}), false},
        {"integer created", withKey(kUser, "created", 1700000000), true},
        {"created as text", withKey(kUser, "created", "1700000000"), false},
        {"null id", withKey(kUser, "id", nullptr), false},
        {"numeric email", withKey(kUser, "email", 5), false},
        {"not an object", json::array(), false},
    };
    for (const auto& c : cases) {
        auto result = decodeAnswer<User>(c.document.dump(), "user");
        EXPECT_EQ(result.ok(), c.decodes) << c.what;
    }
    // Flags left out of the settings read as off.
    auto emptySettings = decodeAnswer<User>(withKey(kUser, "settings", json::object()).dump(), "user");
    EXPECT_FALSE(emptySettings.value().settings.isCalendarConnected());
    EXPECT_FALSE(emptySettings.value().settings.wantsProductUpdates());
    EXPECT_EQ(decodeAnswer<User>(withKey(kUser, "created", 1700000000).dump(), "user").value().created, 1.7e9);
}

TEST(AccountModels, UsersAreEqualByIdAndEncodeWithoutAbsentKeys) {
    // Equality looks at the id alone: a copy with another name still equals the original, and
    // changing its id to "u2" makes it differ.
    auto a = decodeAnswer<User>(kUser, "user").value();
    auto b = a;
    b.name = "Someone else";
    EXPECT_EQ(a, b);
    b.id = "u2";
    EXPECT_FALSE(a == b);

    // An unset role is left out of the JSON instead of being written as null, and the result can
    // be decoded again.
    a.role.reset();
    const auto encoded = a.toJson();
    EXPECT_FALSE(encoded.contains("role"));
    EXPECT_EQ(decodeAnswer<User>(encoded.dump(), "user").value().email, "ada@example.org");
}

TEST(AccountModels, PagesVideosPacksAndTokensDecodeAsTheServiceWritesThem) {
    // The first item has no title and the second no visibility, so accepting the page shows that
    // both are optional.
    auto page = decodeAnswer<UploadedVideos>(
        R"({"items":[{"hash":"h1","shareUrl":"https://share.example.org/h1","visibility":"public"},)"
        R"({"hash":"h2","shareUrl":"https://share.example.org/h2","title":"T","signature":"s"}],"next":2})",
        "uploads");
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page.value().items->size(), 2u);
    EXPECT_EQ((*page.value().items)[0].visibility, UploadedItemVisibility::publicItem);
    EXPECT_EQ((*page.value().items)[1].title, "T");
    EXPECT_EQ(page.value().next, 2);

    // One bad item fails the whole page; it is not skipped. The cases are an unknown visibility, a
    // share address that is no URL, a missing hash, and a `next` given as text.
    const std::vector<std::pair<std::string, bool>> pages{
        {"{}", true},  // neither items nor next
        {R"({"items":[{"hash":"h","shareUrl":"https://s/h","visibility":"secret"}]})", false},
        {R"({"items":[{"hash":"h","shareUrl":"not a url"}]})", false},
        {R"({"items":[{"shareUrl":"https://s/h"}]})", false},
        {R"({"next":"2"})", false},
    };
    for (const auto& [text, decodes] : pages) EXPECT_EQ(decodeAnswer<UploadedVideos>(text, "p").ok(), decodes) << text;
    // Absent items stay without a value, which lets a caller tell them from an empty list.
    auto empty = decodeAnswer<UploadedVideos>("{}", "p").value();
    EXPECT_FALSE(empty.items.has_value());
    EXPECT_FALSE(empty.next.has_value());

    EXPECT_TRUE(
        decodeAnswer<ScenePackInfoResponse>(R"({"scenePackFile":"https://c/p.zip","id":"p","title":"P"})", "s").ok());
    // The space in "c p.zip" is what makes this file address invalid; the next case fails for its
    // missing title.
    EXPECT_FALSE(decodeAnswer<ScenePackInfoResponse>(R"({"scenePackFile":"c p.zip","id":"p","title":"P"})", "s").ok());
    EXPECT_FALSE(decodeAnswer<ScenePackInfoResponse>(R"({"scenePackFile":"https://c/p.zip","id":"p"})", "s").ok());
    EXPECT_EQ(decodeAnswer<UploadVideoResponse>(R"({"hash":"abc"})", "u").value().hash, "abc");
    // An access token without its refresh token is refused, so a renewal cannot yield half a pair.
    EXPECT_FALSE(decodeAnswer<NewTokens>(R"({"accessToken":"a"})", "t").ok());
}

TEST(AccountModels, DecodingFailuresNameTheKeyButNeverAValue) {
    // A renewal answer that is not quite right must not put a token into an error text.
    const std::vector<std::string> answers{
        R"({"accessToken":"tok-SECRET-1","refreshToken":7})",
        R"({"accessToken":"tok-SECRET-1","refreshToken":"tok-SECRET-2")",  // cut off
        R"({"accessToken":"tok-SECRET-1" "refreshToken":"tok-SECRET-2"})",
        "",
        std::string(1000, '[') + std::string(1000, ']'),
    };
    // The answers fail in different ways: a wrong type, a cut-off object, a missing comma, no text
    // at all and 1000 nested arrays. Both token texts contain "SECRET", so one search covers
    // either of them.
    for (const auto& answer : answers) {
        auto result = decodeAnswer<NewTokens>(answer, "tokens");
        ASSERT_FALSE(result.ok()) << answer;
        EXPECT_EQ(result.error().code, HttpError::Code::decoding);
        EXPECT_EQ(result.error().message.find("SECRET"), std::string::npos) << result.error().message;
    }
    // The message still has to help: for the number 7 in place of the refresh token it gives the
    // path, made of the name passed in and the key.
    EXPECT_NE(decodeAnswer<NewTokens>(answers[0], "tokens").error().message.find("tokens.refreshToken"),
              std::string::npos);
}

TEST(AccountModels, CalendarEventsDecodeAndEndsResolveToTheirMoments) {
    auto events = decodeAnswerArray<Event>(
        R"([{"summary":"Stand-up","id":"e1","metadata":{"callUrls":[{"name":"Call","url":"https://meet/x","icon":"https://i/x.png"}],"readableTime":"9:00"},)"
        R"("start":{"dateTime":"2024-03-01T09:00:00+01:00","timeZone":"Europe/Berlin"},"end":{"dateTime":"2024-03-01T09:15:00Z"}}])",
        "events");
    ASSERT_TRUE(events.ok());
    const Event& e = events.value()[0];
    // The JSON names differ from the members: "icon" is read into `iconUrl` and "timeZone" into
    // `timezone`, and encoding must restore the JSON names.
    EXPECT_EQ(e.metadata.callUrls[0].iconUrl, "https://i/x.png");
    EXPECT_EQ(e.start.timezone, "Europe/Berlin");
    EXPECT_EQ(e.toJson()["metadata"]["callUrls"][0]["icon"], "https://i/x.png");
    EXPECT_EQ(e.toJson()["start"]["timeZone"], "Europe/Berlin");
    EXPECT_FALSE(e.toJson()["end"].contains("date"));
    // An element that lacks required keys fails the whole array, while an empty array is a valid
    // answer.
    EXPECT_FALSE(decodeAnswerArray<Event>(R"([{"summary":"x"}])", "events").ok());
    EXPECT_TRUE(decodeAnswerArray<Event>("[]", "events").ok());

    using namespace std::chrono;
    const auto epoch = [](std::int64_t s) { return DateTimezone::Date(seconds(s)); };
    // The fallback moment, 42 seconds after the epoch, matches none of the dates below, so getting
    // it back proves that the text was refused.
    const auto now = epoch(42);
    // The members are date, date with time, and time zone. The first four texts name one moment:
    // 10:30 at +01:30 is 09:00 UTC, or 1709283600. The offset may be written with or without its
    // colon.
    const std::vector<std::pair<DateTimezone, DateTimezone::Date>> cases{
        {{std::nullopt, "2024-03-01T09:00:00Z", {}}, epoch(1709283600)},
        {{std::nullopt, "2024-03-01T10:00:00+0100", {}}, epoch(1709283600)},
        {{std::nullopt, "2024-03-01T10:30:00+01:30", {}}, epoch(1709283600)},
        {{std::nullopt, "2024-03-01T04:00:00-05:00", {}}, epoch(1709283600)},
        {{std::nullopt, "2024-03-01T09:00:00", {}}, now},     // no offset
        {{std::nullopt, "2024-03-01T09:00:00.5Z", {}}, now},  // fractions are not in the form
        {{std::nullopt, "2024-02-30T09:00:00Z", {}}, now},    // no such day
        {{std::nullopt, "2024-03-01 09:00:00Z", {}}, now},
        {{std::nullopt, std::nullopt, "UTC"}, now},  // neither form
        {{"2024-13-01", std::nullopt, {}}, now},
        {{"4024-03-01", std::nullopt, {}}, now},  // past what a moment can hold
        {{std::nullopt, "9999-03-01T09:00:00Z", {}}, now},
    };
    for (const auto& [end, expected] : cases) EXPECT_EQ(end.resolvedDate(now), expected) << end.toJson().dump();
}

TEST(AccountModels, AnAllDayEventStartsAtLocalMidnight) {
    const char* saved = std::getenv("TZ");
    // Copied because changing the variable may invalidate the text `getenv` points to; afterwards
    // `saved` only tells whether TZ was set.
    const std::string previous = saved ? saved : "";
    // Local midnight moves against the zone's offset: Berlin, one hour ahead, gives 1709251200 -
    // 3600 = 1709247600, and New York, five behind, gives 1709251200 + 18000 = 1709269200.
    for (const auto& [zone, expected] : std::vector<std::pair<std::string, std::int64_t>>{
             {"UTC", 1709251200},               // 2024-03-01 00:00 UTC
             {"Europe/Berlin", 1709247600},     // 23:00 UTC the day before
             {"America/New_York", 1709269200},  // 05:00 UTC
         }) {
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
        // Both forms are set on different days, so the expected values also show that the plain
        // date wins over the date with time.
        DateTimezone day{"2024-03-01", "2024-03-05T09:00:00Z", {}};
        EXPECT_EQ(day.resolvedDate({}).time_since_epoch(), std::chrono::seconds(expected)) << zone;
    }
    if (saved)
        ::setenv("TZ", previous.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(AccountModels, MutatedAnswersNeverCrashTheDecoders) {
    const std::vector<std::string> seeds{
        kUser,
        R"({"items":[{"hash":"h","shareUrl":"https://s/h","visibility":"draft","title":"t"}],"next":3})",
        R"([{"summary":"s","id":"e","metadata":{"callUrls":[{"url":"https://m"}],"readableTime":"r"},)"
        R"("start":{"date":"2024-01-02"},"end":{"dateTime":"2024-01-02T10:00:00+01:00"}}])",
    };
    // The fixed seed, used with plain remainders instead of library distributions, gives the same
    // texts on every run, so a failing round can be repeated.
    std::mt19937 random(1234);
    // Holds the characters JSON and dates are built from, so that many edits damage the structure,
    // numbers, literals, escapes or offsets instead of just changing a letter in a string.
    const std::string alphabet = "{}[]\":,0123456789-+.eEtrufalsn \\u/TZ";
    std::size_t decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = seeds[round % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        // Erasing can empty the text, and the loop must stop there: `random() % text.size()` would
        // divide by zero.
        for (int i = 0; i < edits && !text.empty(); ++i) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
                case 0: text[at] = alphabet[random() % alphabet.size()]; break;
                case 1: text.erase(at, 1 + random() % 8); break;
                default: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
            }
        }
        // Each text goes to all three decoders whichever seed it came from, so they also meet
        // well-formed documents of the wrong shape.
        decoded += decodeAnswer<User>(text, "user").ok();
        decoded += decodeAnswer<UploadedVideos>(text, "uploads").ok();
        if (auto events = decodeAnswerArray<Event>(text, "events"); events.ok()) {
            ++decoded;
            // Resolving the start runs the date parsing on damaged texts too; the result does not
            // matter, only that the call returns.
            for (const auto& e : events.value()) (void)e.start.resolvedDate({});
        }
    }
    // Some mutations keep a valid answer: the loop reached the decoders' inner paths.
    EXPECT_GT(decoded, 0u);
}
