/*
 * Checks a list that refers to shared objects without owning them, so dead ones vanish from what
 * it returns, and the mapping from connection kinds to icon names. The list is followed through
 * expiry, modification and clearing.
 */
#include "kit/core/Weak.h"

#include <gtest/gtest.h>

#include "kit/core/ConnectionInterface.h"

namespace sorven {
namespace {

struct Thing {
    int id;
};

TEST(WeakTest, HoldsObjectsWithoutKeepingThemAlive) {
    auto a = std::make_shared<Thing>(Thing{1});
    auto b = std::make_shared<Thing>(Thing{2});
    Weak<Thing> list;
    list.setWrappedValue({a, b});
    ASSERT_EQ(list.wrappedValue().size(), 2u);

    a.reset();
    auto alive = list.wrappedValue();
    ASSERT_EQ(alive.size(), 1u);
    EXPECT_EQ(alive[0]->id, 2);
    EXPECT_EQ(list.storageCount(), 2u) << "a gone object's box stays until the list changes";
    EXPECT_EQ(b.use_count(), 2) << "only the local copy from wrappedValue() holds it besides b";
    alive.clear();

    auto c = std::make_shared<Thing>(Thing{3});
    // The callback sees only living objects, here b, and what it leaves replaces the storage. The
    // dead box goes and c comes in, so the count stays 2 instead of rising to 3.
    list.modify([&](std::vector<std::shared_ptr<Thing>>& objects) { objects.push_back(c); });
    EXPECT_EQ(list.storageCount(), 2u);
    EXPECT_EQ(list.wrappedValue().back()->id, 3);

    list.setWrappedValue({});
    EXPECT_EQ(list.storageCount(), 0u);
}

TEST(ConnectionInterfaceTest, PeerToPeerSharesTheWifiIcon) {
    EXPECT_EQ(imageName(ConnectionInterface::usb), "icon_usb");
    EXPECT_EQ(imageName(ConnectionInterface::wifi), "icon_wifi");
    EXPECT_EQ(imageName(ConnectionInterface::peerToPeer), "icon_wifi");
}

}  // namespace
}  // namespace sorven
