/*
 * Exercises a registry that keeps observers per protocol and calls them through a function given
 * to notify. One Observer type implements two protocols and records what it was told, so a test
 * can register it for either and read its counters afterwards. The tests cover order, leaving
 * during a notification, registration from another thread, separate registries and the stop on a
 * duplicate registration.
 */
#include "kit/core/SorvenNotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kit/core/DALChanges.h"

namespace sorven {
namespace {

// A second protocol beside DALChanges, needed to show that registering for one says nothing about
// the other.
class CalendarChanges : public ClassObserver {
public:
    virtual void eventsChanged(int count) = 0;
};

// Implements both protocols and counts the calls. onStart is an optional hook that runs inside the
// start notification, after the counter has gone up, and gets the observer itself as a raw
// pointer.
struct Observer : DALChanges, CalendarChanges {
    void dalClientDidStart(const UuidBytes&) override {
        ++started;
        if (onStart) onStart(this);
    }
    void dalClientDidStop(const UuidBytes&, const std::optional<std::string>& processName) override {
        stoppedBy = processName;
    }
    void eventsChanged(int count) override { events += count; }

    int started = 0;
    int events = 0;
    std::optional<std::string> stoppedBy;
    std::function<void(Observer*)> onStart;
};

using Center = SorvenNotificationCenter;

// Takes the registry as an argument so that tests with a second one can use it too.
void notifyStart(Center& center) {
    center.notify<DALChanges>([](DALChanges& o) { o.dalClientDidStart(UuidBytes{}); });
}

// Each test has a registry of its own, which ends with it.
class SorvenNotificationCenterTest : public ::testing::Test {
protected:
    // The qualified name is needed: inside the class this member hides the free function, so a
    // plain notifyStart(center) would not compile.
    void notifyStart() { sorven::notifyStart(center); }

    Center center;
};

TEST_F(SorvenNotificationCenterTest, RegistrationsArePerProtocol) {
    auto a = std::make_shared<Observer>();
    auto b = std::make_shared<Observer>();
    notifyStart();  // nobody registered: nothing happens

    center.registerObserver<DALChanges>(a);
    center.registerObserver<CalendarChanges>(a);
    center.registerObserver<DALChanges>(b);
    EXPECT_TRUE(center.isObserver<DALChanges>(a));
    EXPECT_TRUE(center.isObserver<CalendarChanges>(a));
    EXPECT_FALSE(center.isObserver<CalendarChanges>(b));

    center.unregisterObserver<CalendarChanges>(a);
    EXPECT_FALSE(center.isObserver<CalendarChanges>(a));
    EXPECT_TRUE(center.isObserver<DALChanges>(a));

    notifyStart();
    center.notify<DALChanges>([](DALChanges& o) { o.dalClientDidStop(UuidBytes{}, "Meeting"); });
    center.notify<CalendarChanges>([](CalendarChanges& o) { o.eventsChanged(3); });
    EXPECT_EQ(a->started, 1);
    EXPECT_EQ(b->started, 1);
    EXPECT_EQ(a->stoppedBy, "Meeting");
    // Still 0 because a had left CalendarChanges before eventsChanged(3) was sent, though it
    // stayed registered for DALChanges.
    EXPECT_EQ(a->events, 0);

    center.unregisterObserver<DALChanges>(a);
    center.unregisterObserver<DALChanges>(b);
    center.unregisterObserver<DALChanges>(b);  // not registered any more: no effect
    notifyStart();
    EXPECT_EQ(a->started, 1);
}

TEST_F(SorvenNotificationCenterTest, ObserversAreCalledInRegistrationOrder) {
    std::vector<int> order;
    std::vector<std::shared_ptr<Observer>> observers;
    for (int i = 0; i < 4; ++i) {
        auto o = std::make_shared<Observer>();
        // i is captured by value, so each observer reports its own position; order is shared by
        // reference.
        o->onStart = [&order, i](Observer*) { order.push_back(i); };
        center.registerObserver<DALChanges>(o);
        observers.push_back(o);
    }
    notifyStart();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    for (auto& o : observers) center.unregisterObserver<DALChanges>(o);
}

// The registry may hold the only reference: an observer that unregisters
// itself mid-call must stay alive until its call returns, and the others of
// that notification are still called.
TEST_F(SorvenNotificationCenterTest, ObserverMayUnregisterItselfDuringANotification) {
    auto first = std::make_shared<Observer>();
    auto leaving = std::make_shared<Observer>();
    auto last = std::make_shared<Observer>();
    int leavingCalls = 0;
    leaving->onStart = [this, &leavingCalls](Observer* self) {
        ++leavingCalls;
        // Only a raw pointer is at hand in the hook, so the observer is unregistered by address.
        // The cast picks its DALChanges base, the protocol it was registered for.
        center.unregisterObserver<DALChanges>(static_cast<DALChanges*>(self));
        self->events = 42;  // still alive here
    };
    for (auto& o : {first, leaving, last}) center.registerObserver<DALChanges>(o);
    // The copies in the loop's list are gone by now, so this drops the last reference the test
    // itself holds.
    leaving.reset();

    // The first round reaches all three observers and removes the middle one; the second reaches
    // only the outer two. Hence one call for leaving and two for each of the others.
    notifyStart();
    notifyStart();
    EXPECT_EQ(leavingCalls, 1);
    EXPECT_EQ(first->started, 2);
    EXPECT_EQ(last->started, 2);
    center.unregisterObserver<DALChanges>(first);
    center.unregisterObserver<DALChanges>(last);
}

// One thread notifies without pause while this one adds and removes 2000 short-lived observers.
// The steady observer's count is atomic because the sender thread raises it.
TEST_F(SorvenNotificationCenterTest, NotifyingWhileAnotherThreadRegistersIsSafe) {
    std::atomic<bool> done{false};
    std::atomic<int> calls{0};
    auto steady = std::make_shared<Observer>();
    steady->onStart = [&calls](Observer*) { ++calls; };
    center.registerObserver<DALChanges>(steady);

    std::thread sender([&] {
        while (!done) notifyStart();
    });
    for (int i = 0; i < 2000; ++i) {
        auto o = std::make_shared<Observer>();
        center.registerObserver<DALChanges>(o);
        center.unregisterObserver<DALChanges>(o);
    }
    done = true;
    sender.join();
    // Read only after the join, when nobody else notifies, so exactly one more call can be
    // expected.
    int before = calls;
    notifyStart();
    EXPECT_EQ(calls, before + 1);
    center.unregisterObserver<DALChanges>(steady);
}

// Two registries share nothing: an observer of one is not told by the
// other, and the same object may be registered with both.
TEST_F(SorvenNotificationCenterTest, InstancesAreIndependentRegistries) {
    Center other;
    auto o = std::make_shared<Observer>();
    center.registerObserver<DALChanges>(o);
    EXPECT_FALSE(other.isObserver<DALChanges>(o));
    sorven::notifyStart(other);
    EXPECT_EQ(o->started, 0);

    other.registerObserver<DALChanges>(o);  // not a duplicate: another registry
    notifyStart();
    sorven::notifyStart(other);
    // One call came from each registry. After leaving the other one, the next pair of
    // notifications adds just one, which makes 3.
    EXPECT_EQ(o->started, 2);

    other.unregisterObserver<DALChanges>(o);
    EXPECT_TRUE(center.isObserver<DALChanges>(o));
    notifyStart();
    sorven::notifyStart(other);
    EXPECT_EQ(o->started, 3);
    center.unregisterObserver<DALChanges>(o);
}

// CalendarChanges sits in an unnamed namespace within sorven and DALChanges does not, yet both
// names must come out bare.
TEST_F(SorvenNotificationCenterTest, ProtocolNameIsUnqualified) {
    EXPECT_EQ(Center::protocolName(typeid(DALChanges)), "DALChanges");
    EXPECT_EQ(Center::protocolName(typeid(CalendarChanges)), "CalendarChanges");
}

TEST(SorvenNotificationCenterDeathTest, DuplicateRegistrationStops) {
    // This style runs the binary afresh for the death test instead of only forking, which suits a
    // binary whose tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The whole block runs in the child process, so its registry never touches this one. The
    // pattern leaves room around Observer for however the type's full name is written.
    EXPECT_DEATH(
        {
            Center center;
            auto o = std::make_shared<Observer>();
            center.registerObserver<DALChanges>(o);
            center.registerObserver<DALChanges>(o);
        },
        "Duplicate registration: class .*Observer.* must unregister first before registering again for DALChanges");
}

}  // namespace
}  // namespace sorven
