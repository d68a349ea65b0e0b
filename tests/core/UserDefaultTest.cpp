/*
 * Exercises typed bindings to single keys of a settings file, checking both the value read back
 * and the stream of values announced to subscribers. Each test gets its own store in a temporary
 * folder; writes go in through a binding or straight through the store, and a recorder collects
 * what the stream delivers. Two kinds of stored value matter throughout, plain and structured,
 * because a binding accepts just the kind that belongs to its type. Where the file itself is the
 * subject, a second store is opened on the same path.
 */
#include "kit/settings/UserDefault.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "kit/settings/Bitrate.h"
#include "kit/settings/SelectedAudioDevice.h"
#include "support/TestSupport.h"

using namespace sorven;
using nlohmann::json;

namespace {

template <class T>
struct RecordedDefault {
    // Declared before the subscription because the sink delivers the current value while the
    // constructor is still running, so the vector must already exist. Being destroyed in reverse
    // order, the subscription also goes before the vector it fills.
    std::vector<std::optional<T>> values;
    Cancellable subscription;
    // The sink captures this, so a recorder has to stay at the address where it was built; copying
    // or moving it would leave the callback writing to the old object.
    explicit RecordedDefault(const UserDefault<T>& binding)
        : subscription(binding.projectedValue().sink([this](const std::optional<T>& v) { values.push_back(v); })) {}
};

class UserDefaultTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Must follow dir, since its initialiser builds the file path from it.
    DefaultsStore store{dir / "settings.json"};
};

}  // namespace

TEST_F(UserDefaultTest, AnUnwrittenKeyReadsAsTheDefaultAndTheStreamStartsThere) {
    UserDefault<std::string> withDefault("a", std::string("fallback"), store);
    UserDefault<std::string> withoutDefault("b", std::nullopt, store);
    RecordedDefault<std::string> a(withDefault), b(withoutDefault);
    EXPECT_EQ(withDefault.wrappedValue(), "fallback");
    EXPECT_EQ(withoutDefault.wrappedValue(), std::nullopt);
    EXPECT_EQ(a.values, (std::vector<std::optional<std::string>>{"fallback"}));
    EXPECT_EQ(b.values, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(store.object("a"), std::nullopt);  // reading never writes the default
}

TEST_F(UserDefaultTest, ANewBindingStartsFromTheStoredValueNotTheDefault) {
    // Stored before the binding exists, so the first value in the stream can come from nowhere but
    // the store.
    store.setString("k", "stored");
    UserDefault<std::string> binding("k", std::string("fallback"), store);
    RecordedDefault<std::string> r(binding);
    EXPECT_EQ(r.values, (std::vector<std::optional<std::string>>{"stored"}));
}

TEST_F(UserDefaultTest, TheSetterWritesTheFileBeforeItReturns) {
    UserDefault<bool> binding("flag", false, store);
    binding.setWrappedValue(true);
    // A second store opened on the same path knows nothing of the first one's memory, so it finds
    // the flag only if the write has already reached the disk.
    EXPECT_EQ(DefaultsStore(store.file()).object("flag"), DefaultsStore::Value::plain(true));
}

TEST_F(UserDefaultTest, WritingNothingRemovesTheKeyAndTheStreamFallsBackToTheDefault) {
    UserDefault<std::string> binding("k", std::string("fallback"), store);
    RecordedDefault<std::string> r(binding);
    binding.setWrappedValue("set");
    binding.setWrappedValue(std::nullopt);
    EXPECT_EQ(store.object("k"), std::nullopt);
    EXPECT_EQ(binding.wrappedValue(), "fallback");
    // Removal is announced as what a reader would now get, so the last entry is the default and
    // not an empty optional.
    EXPECT_EQ(r.values, (std::vector<std::optional<std::string>>{"fallback", "set", "fallback"}));
}

TEST_F(UserDefaultTest, PlainValuesOfEachTypeRoundTripAndAnotherKindReadsAsTheDefault) {
    const auto date = std::chrono::system_clock::time_point(std::chrono::seconds(1'600'000'000));
    // Each default differs from the value written below, so a binding that lost its value and
    // returned the default could not pass as a round trip.
    UserDefault<std::string> text("text", std::string("d"), store);
    UserDefault<bool> flag("flag", true, store);
    UserDefault<DefaultsStore::Date> when("date", std::nullopt, store);
    UserDefault<std::vector<std::string>> list("list", std::vector<std::string>{}, store);
    UserDefault<std::map<std::string, std::string>> dictionary("dictionary", std::map<std::string, std::string>{},
                                                               store);
    text.setWrappedValue("ünïcode");
    flag.setWrappedValue(false);
    when.setWrappedValue(date);
    list.setWrappedValue(std::vector<std::string>{"x", "y"});
    dictionary.setWrappedValue(std::map<std::string, std::string>{{"file", "signature"}});
    EXPECT_EQ(text.wrappedValue(), "ünïcode");
    EXPECT_EQ(flag.wrappedValue(), false);
    EXPECT_EQ(when.wrappedValue(), date);
    EXPECT_EQ(list.wrappedValue(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(dictionary.wrappedValue(), (std::map<std::string, std::string>{{"file", "signature"}}));

    // Values of the wrong kind written by someone else read as the default.
    const std::vector<std::pair<std::string, DefaultsStore::Value>> wrongKinds{
        {"text", DefaultsStore::Value::plain(42)},
        {"flag", DefaultsStore::Value::plain("true")},
        {"date", DefaultsStore::Value::plain(1'600'000'000)},
        {"list", DefaultsStore::Value::plain(json::array({"x", 1}))},
        {"dictionary", DefaultsStore::Value::structured(json{{"file", "signature"}})},
    };
    // Each value is close to what its binding wants but still refused: the text "true" is no bool,
    // a bare number is no date, one number among the strings spoils the whole list, and the
    // dictionary has the right content but is marked structured instead of plain.
    for (const auto& [key, value] : wrongKinds) store.set(key, value);
    EXPECT_EQ(text.wrappedValue(), "d");
    EXPECT_EQ(flag.wrappedValue(), true);
    EXPECT_EQ(when.wrappedValue(), std::nullopt);
    EXPECT_EQ(list.wrappedValue(), std::vector<std::string>{});
    EXPECT_EQ(dictionary.wrappedValue(), (std::map<std::string, std::string>{}));
}

TEST_F(UserDefaultTest, StructuredValuesAreStoredAsJsonAndBadJsonReadsAsNothing) {
    UserDefault<Bitrate> bitrate("bitrate", Bitrate::medium, store);
    RecordedDefault<Bitrate> r(bitrate);
    bitrate.setWrappedValue(Bitrate::high);
    // An enum case is stored as an object whose single key is the case name and whose value is an
    // empty object, here {"high": {}}.
    EXPECT_EQ(store.object("bitrate"), DefaultsStore::Value::structured(json{{"high", json::object()}}));

    struct Case {
        const char* what;
        DefaultsStore::Value stored;
        std::optional<Bitrate> expected;
    };
    // Two outcomes are kept apart. A plain value is the wrong kind and reads as the default,
    // medium, even when its content is {"low": {}}. A structured value is the right kind, so when
    // it names no case, two cases or a malformed one the result is empty, not the default. An
    // unknown key beside a valid case does no harm.
    const std::vector<Case> cases{
        {"plain text, not JSON data", DefaultsStore::Value::plain("high"), Bitrate::medium},
        {"plain number", DefaultsStore::Value::plain(3), Bitrate::medium},
        {"plain dictionary", DefaultsStore::Value::plain(json{{"low", json::object()}}), Bitrate::medium},
        {"two cases", DefaultsStore::Value::structured(json{{"low", json::object()}, {"high", json::object()}}),
         std::nullopt},
        {"no case", DefaultsStore::Value::structured(json::object()), std::nullopt},
        {"case not an object", DefaultsStore::Value::structured(json{{"high", 1}}), std::nullopt},
        {"not an object", DefaultsStore::Value::structured("high"), std::nullopt},
        {"other keys ignored", DefaultsStore::Value::structured(json{{"low", json::object()}, {"x", 1}}), Bitrate::low},
    };
    for (const auto& c : cases) {
        store.set("bitrate", c.stored);
        EXPECT_EQ(bitrate.wrappedValue(), c.expected) << c.what;
        EXPECT_EQ(r.values.back(), c.expected) << c.what;  // the stream re-reads the same way
    }
}

TEST_F(UserDefaultTest, AValueWithoutAJsonFormIsNotStoredAndNothingIsAnnounced) {
    UserDefault<SelectedAudioDevice> device("device", std::nullopt, store);
    // Written before the recorder subscribes, so the recorder starts with this device and any
    // second entry would have to come from the rejected write.
    device.setWrappedValue(SelectedAudioDevice{"usb-1", "Mic"});
    RecordedDefault<SelectedAudioDevice> r(device);
    // The byte 0xff can't occur in UTF-8, so the name has no JSON text and the whole write is
    // given up.
    device.setWrappedValue(SelectedAudioDevice{"usb-2", "Bad \xff name"});
    EXPECT_EQ(device.wrappedValue(), (SelectedAudioDevice{"usb-1", "Mic"}));
    EXPECT_EQ(r.values.size(), 1u);
    // Reopening the file shows that the failed write left the earlier record whole on disk, not
    // just in memory.
    EXPECT_EQ(DefaultsStore(store.file()).object("device"),
              DefaultsStore::Value::structured(json{{"uniqueID", "usb-1"}, {"name", "Mic"}}));
}

TEST_F(UserDefaultTest, EveryChangeOfTheKeyReachesEveryBindingOfIt) {
    UserDefault<std::string> first("k", std::nullopt, store);
    UserDefault<std::string> second("k", std::nullopt, store);
    RecordedDefault<std::string> r1(first), r2(second);
    first.setWrappedValue("from first");
    store.setString("k", "from the store");
    second.setWrappedValue("from the store");  // equal to the last value, still announced
    // One starting value and three writes give four entries, the same for both recorders whether a
    // binding or the store did the writing.
    const std::vector<std::optional<std::string>> expected{std::nullopt, "from first", "from the store",
                                                           "from the store"};
    EXPECT_EQ(r1.values, expected);
    EXPECT_EQ(r2.values, expected);
}

TEST_F(UserDefaultTest, ModifyReadsOnceAndWritesOnceEvenWithoutAChange) {
    UserDefault<bool> muted("muted", false, store);
    RecordedDefault<bool> r(muted);
    // The callback gets the current value, here the default false, and turns it into true. The
    // next call leaves it alone, yet true is written and announced again, which gives the third
    // entry below.
    muted.modifyWrappedValue([](std::optional<bool>& v) { v = !v.value_or(false); });
    muted.modifyWrappedValue([](std::optional<bool>&) {});
    EXPECT_EQ(muted.wrappedValue(), true);
    EXPECT_EQ(r.values, (std::vector<std::optional<bool>>{false, true, true}));
}

TEST_F(UserDefaultTest, ABindingThatIsGoneHearsNothingMore) {
    std::vector<std::optional<std::string>> values;
    // Lives outside the inner block so that it outlasts the binding; the silence afterwards is
    // then due to the binding being gone, not to a cancelled subscription.
    Cancellable subscription;
    {
        UserDefault<std::string> binding("k", std::nullopt, store);
        subscription = binding.projectedValue().sink([&](const std::optional<std::string>& v) { values.push_back(v); });
    }
    store.setString("k", "after");
    // The one entry is the empty starting value delivered on subscribing.
    EXPECT_EQ(values.size(), 1u);
}

TEST_F(UserDefaultTest, ChangesFromOtherThreadsAreDeliveredOnThoseThreads) {
    UserDefault<std::string> binding("k", std::nullopt, store);
    std::thread::id deliveredOn;
    auto s = binding.projectedValue().sink([&](const std::optional<std::string>& v) {
        // Subscribing delivers the empty starting value on the test's own thread; the check skips
        // it so that only the write from the other thread is recorded.
        if (v) deliveredOn = std::this_thread::get_id();
    });
    std::thread::id writer;
    std::thread t([&] {
        writer = std::this_thread::get_id();
        binding.setWrappedValue("x");
    });
    // Joining first makes both thread ids safe to read here without a lock.
    t.join();
    EXPECT_EQ(deliveredOn, writer);
}
