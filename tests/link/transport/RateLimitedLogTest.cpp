#include <gtest/gtest.h>

#include "kit/link/transport/RateLimitedLog.h"

namespace sorven {
namespace {

// One line per key per interval; what was held back is counted into the next
// line for that key; each key has its own interval; keys beyond the most
// remembered push out the oldest, which then count as new.
TEST(RateLimitedLogTest, OneLinePerKeyPerIntervalWithTheHeldBackCounted) {
    VirtualClock clock;
    RateLimitedLog log(clock, std::chrono::seconds(10), 2);
    EXPECT_EQ(log.admit("10.0.0.1", "refused"), "refused");
    EXPECT_EQ(log.admit("10.0.0.1", "refused"), std::nullopt);
    EXPECT_EQ(log.admit("10.0.0.1", "refused"), std::nullopt);
    EXPECT_EQ(log.admit("10.0.0.2", "refused"), "refused");

    clock.advance(std::chrono::seconds(9));
    EXPECT_EQ(log.admit("10.0.0.1", "refused"), std::nullopt);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(log.admit("10.0.0.1", "refused again"), "refused again (3 more since the last report)");
    EXPECT_EQ(log.admit("10.0.0.1", "refused"), std::nullopt);

    // A third key forgets the one whose line is oldest (10.0.0.2).
    EXPECT_EQ(log.admit("10.0.0.3", "refused"), "refused");
    EXPECT_EQ(log.admit("10.0.0.2", "refused"), "refused");
    EXPECT_EQ(log.admit("10.0.0.1", "refused"), "refused");
}

}  // namespace
}  // namespace sorven
