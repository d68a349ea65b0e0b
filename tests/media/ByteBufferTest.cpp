/*
 * Checks that a byte buffer shares one block of storage among its slices, clamps slices that run
 * past the end, and holds the storage until its last user is gone.
 */
#include <gtest/gtest.h>

#include "kit/media/ByteBuffer.h"

namespace sorven {
namespace {

TEST(ByteBuffer, AdoptsVectorsAndSharesSlicesWithoutCopying) {
    std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5};
    const auto* original = bytes.data();
    const ByteBuffer buffer(std::move(bytes));
    EXPECT_EQ(buffer.data(), original);
    const auto middle = buffer.slice(1, 3);
    EXPECT_EQ(middle.data(), original + 1);
    EXPECT_EQ(middle.toVector(), (std::vector<std::uint8_t>{2, 3, 4}));
    EXPECT_EQ(buffer.slice(3).toVector(), (std::vector<std::uint8_t>{4, 5}));
    EXPECT_TRUE(buffer.slice(5).empty());
    // A start past the end gives an empty slice instead of failing, and a length past the end is
    // clamped: from byte 4 of 5, asking for 99 leaves 1.
    EXPECT_TRUE(buffer.slice(99, 2).empty());
    EXPECT_EQ(buffer.slice(4, 99).size(), 1u);
}

TEST(ByteBuffer, SlicesKeepTheStorageAlive) {
    ByteBuffer tail;
    {
        const ByteBuffer whole = ByteBuffer::copy(std::string_view("header+payload"));
        tail = whole.slice(7);
    }
    EXPECT_EQ(tail, ByteBuffer::copy(std::string_view("payload")));
    // Declared outside the block because the deleter writes to it when the last owner goes, at the
    // closing brace. The array is static, so the deleter frees nothing.
    bool released = false;
    {
        static const std::uint8_t fixed[] = {9, 8, 7};
        const auto wrapped =
            ByteBuffer::wrap(fixed, 3, std::shared_ptr<const void>(fixed, [&](const void*) { released = true; }));
        const auto copy = wrapped.slice(1);
        EXPECT_FALSE(released);
    }
    EXPECT_TRUE(released);
}

TEST(ByteBuffer, ComparesByContent) {
    EXPECT_EQ(ByteBuffer(), ByteBuffer::copy(std::string_view("")));
    EXPECT_EQ(ByteBuffer::copy(std::string_view("ab")), ByteBuffer(std::vector<std::uint8_t>{'a', 'b'}));
    EXPECT_NE(ByteBuffer::copy(std::string_view("ab")), ByteBuffer::copy(std::string_view("abc")));
    EXPECT_NE(ByteBuffer::copy(std::string_view("ab")), ByteBuffer::copy(std::string_view("ac")));
}

}  // namespace
}  // namespace sorven
