/*
 * Exercises three small data helpers on fixed inputs: cutting a byte buffer at a separator,
 * wording a byte count, and reading the IP address out of a raw socket address. The split tests
 * copy the returned views into vectors to compare contents, except where the position of the views
 * is itself under test. The address tests fill real sockaddr structures, turn them into plain
 * bytes and then shorten, alter or shift those bytes.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

#include "kit/core/helpers/ByteSplit.h"
#include "kit/core/helpers/ReadableSize.h"
#include "kit/core/helpers/SocketAddressText.h"

using namespace sorven;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Copies each view into a vector of its own, so that a result can be compared with a table row by
// value.
std::vector<Bytes> pieces(const Bytes& data, const Bytes& separator) {
    std::vector<Bytes> out;
    for (auto piece : split(data, separator)) out.emplace_back(piece.begin(), piece.end());
    return out;
}

template <class Address>
Bytes bytesOf(const Address& address) {
    Bytes out(sizeof address);
    std::memcpy(out.data(), &address, sizeof address);
    return out;
}

Bytes ipv4(const char* text) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // A port is set although no expected text contains one: only the address may be printed.
    address.sin_port = htons(5353);
    inet_pton(AF_INET, text, &address.sin_addr);
    return bytesOf(address);
}

Bytes ipv6(const char* text) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &address.sin6_addr);
    return bytesOf(address);
}

}  // namespace

TEST(ByteSplit, CutsAtEverySeparatorAndLeavesNoEmptyPieces) {
    const Bytes startCode{0, 0, 0, 1};
    const struct {
        Bytes data;
        std::vector<Bytes> expected;
    } cases[] = {
        {{0, 0, 0, 1, 0x41, 0, 0, 0, 1, 0, 0, 0, 1, 0x42}, {{0x41}, {0x42}}},
        {{0, 0, 0, 1}, {}},
        {{}, {}},
        {{7, 8, 9}, {{7, 8, 9}}},
        {{7, 0, 0, 0, 1}, {{7}}},
        {{0, 0, 0, 0, 1, 5}, {{0}, {5}}},  // a zero before the start code stays with the piece before
        {{0, 0, 0}, {{0, 0, 0}}},          // a partial separator at the end is data
    };
    // In the first row the separators start at 0, 5 and 9. The ranges before the first and between
    // the last two are empty and are dropped, which leaves the bytes at 4 and 13.
    for (const auto& c : cases) EXPECT_EQ(pieces(c.data, startCode), c.expected);
}

TEST(ByteSplit, PiecesViewTheGivenBuffer) {
    const Bytes data{0, 0, 0, 1, 9, 9, 0, 0, 0, 1, 8};
    const auto result = split(data, Bytes{0, 0, 0, 1});
    ASSERT_EQ(result.size(), 2u);
    // The separators occupy bytes 0 to 3 and 6 to 9, so the pieces must start at 4 and 10 of the
    // same memory.
    EXPECT_EQ(result[0].data(), data.data() + 4);
    EXPECT_EQ(result[1].data(), data.data() + 10);
}

TEST(ByteSplit, EmptySeparatorLeavesTheBufferWhole) {
    EXPECT_EQ(pieces({1, 2, 3}, {}), (std::vector<Bytes>{{1, 2, 3}}));
    EXPECT_TRUE(pieces({}, {}).empty());
}

TEST(ReadableSize, UsesDecimalUnitsWithAdaptivePrecision) {
    const struct {
        std::uint64_t count;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'999, "1 MB"},
        {1'000'000, "1 MB"},
        {1'500'000, "1.5 MB"},
        {1'234'567, "1.2 MB"},
        {1'234'567'890, "1.23 GB"},
        {2'000'000'000'000, "2 TB"},
        {9'223'372'036'854'775'807ull, "9.22 EB"},
    };
    // Rounding can change the unit: 999,999 would be 1000 KB and so becomes 1 MB. KB shows no
    // decimals, MB up to one, GB and EB two here, and trailing zeros go.
    for (const auto& c : cases) EXPECT_EQ(readableSize(c.count), c.text) << c.count;
    EXPECT_EQ(readableSize(Bytes(2500)), "3 KB");
}

TEST(SocketAddressText, ReadsTheAddressTheFamilySays) {
    EXPECT_EQ(ipAddress(ipv4("127.0.0.1")), "127.0.0.1");
    EXPECT_EQ(ipAddress(ipv6("::1")), "::1");
    EXPECT_EQ(ipAddress(ipv6("fe80::1:2")), "fe80::1:2");
    // The empty buffer yields an empty string rather than being skipped, so results stay aligned
    // with inputs.
    EXPECT_EQ(stringifyAddresses({ipv4("192.0.2.7"), ipv6("2001:db8::5"), {}}),
              (std::vector<std::string>{"192.0.2.7", "2001:db8::5", ""}));
}

TEST(SocketAddressText, NeverReadsPastTheBuffer) {
    Bytes truncated = ipv6("::1");
    truncated.resize(sizeof(sockaddr_in));  // an IPv6 family with only IPv4 room
    Bytes unknown = ipv4("127.0.0.1");
    // The family field is two bytes wide on Linux, so both are overwritten.
    unknown[0] = AF_UNIX;
    unknown[1] = 0;
    // Shorter than the family field itself.
    const Bytes oneByte{AF_INET};
    for (const Bytes& bad : {truncated, unknown, oneByte, Bytes{}}) EXPECT_EQ(ipAddress(bad), "");
    // Exactly the needed bytes, at an odd offset in memory, still read fine.
    Bytes padded(1 + sizeof(sockaddr_in));
    const Bytes v4 = ipv4("10.1.2.3");
    std::memcpy(padded.data() + 1, v4.data(), v4.size());
    EXPECT_EQ(ipAddress(std::span<const std::uint8_t>(padded).subspan(1)), "10.1.2.3");
}
