// Published properties: announce-before-store, every assignment delivered,
// and a consistent value when assignments overlap.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ReactiveRecorder.h"

namespace sorven {
namespace {

using ::testing::ElementsAre;
using testing::Recorder;

TEST(ReactivePublished, SubscriberSeesNewValueWhileThePropertyStillHoldsTheOld) {
    Published<int> fps{0};
    std::vector<std::pair<int, int>> deliveredAndStored;
    auto c = fps.publisher().sink([&](int v) { deliveredAndStored.emplace_back(v, fps.get()); });
    fps = 30;
    fps.set(60);
    EXPECT_THAT(deliveredAndStored, ElementsAre(std::pair(0, 0), std::pair(30, 0), std::pair(60, 30)));
    EXPECT_EQ(fps.get(), 60);
}

TEST(ReactivePublished, EveryAssignmentIsDeliveredEvenWhenEqual) {
    Published<std::string> state{"idle"};
    Recorder<std::string> r;
    auto c = r.attach(state.publisher());
    state = "idle";
    state = "running";
    state = "running";
    EXPECT_THAT(r.values, ElementsAre("idle", "idle", "running", "running"));
    EXPECT_EQ(r.completions, 0);
}

TEST(ReactivePublished, NewSubscriberGetsCurrentValueFirst) {
    Published<int> value;  // value-initialised
    Recorder<int> a;
    auto ca = a.attach(value.publisher());
    value = 5;
    Recorder<int> b;
    auto cb = b.attach(value.publisher());
    value = 6;
    EXPECT_THAT(a.values, ElementsAre(0, 5, 6));
    EXPECT_THAT(b.values, ElementsAre(5, 6));
}

TEST(ReactivePublished, AssignmentFromInsideASinkWinsOverTheOneBeingAnnounced) {
    // The outer assignment finishes storing after the nested one; the property
    // must end with the newest assignment, not the outer one.
    Published<int> value{0};
    Recorder<int> r;
    auto c = r.attach(value.publisher());
    auto clamp = value.publisher().sink([&](int v) {
        if (v > 100) value = 100;
    });
    value = 500;
    EXPECT_EQ(value.get(), 100);
    EXPECT_THAT(r.values, ElementsAre(0, 500, 100));
}

TEST(ReactivePublished, SubscriberJoiningDuringAnAnnouncementStartsFromTheAnnouncedValue) {
    Published<int> value{1};
    Recorder<int> joined;
    Cancellable joinedHandle;
    auto c = value.publisher().sink([&](int v) {
        if (v == 2 && !joinedHandle.isActive()) joinedHandle = joined.attach(value.publisher());
    });
    value = 2;
    value = 3;
    // Starting from 1 would leave the newcomer one value behind for good had
    // no further assignment come.
    EXPECT_THAT(joined.values, ElementsAre(2, 3));
}

TEST(ReactivePublished, StreamOutlivesTheProperty) {
    Recorder<int> r;
    Cancellable c;
    AnyPublisher<int> stream;
    {
        Published<int> value{7};
        stream = value.publisher();
        c = r.attach(stream);
        value = 8;
    }
    Recorder<int> late;
    auto d = late.attach(stream);
    c.cancel();
    EXPECT_THAT(r.values, ElementsAre(7, 8));
    EXPECT_THAT(late.values, ElementsAre(8));
}

}  // namespace
}  // namespace sorven
