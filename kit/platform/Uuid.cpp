/*
 * Makes random 16-byte ids and converts them to and from 36-character text. One engine, seeded on
 * first use, serves all threads under a mutex. Formatting and parsing take the bytes in the same
 * order, so each undoes the other.
 */
#include "kit/platform/Uuid.h"

#include <random>

#include "kit/platform/Mutex.h"

namespace sorven {

UuidBytes makeUuidBytes() {
    static Mutex mutex;
    static std::mt19937_64 engine SORVEN_GUARDED_BY(mutex){std::random_device{}()};
    UuidBytes b{};
    {
        MutexLock lock(mutex);
        std::uint64_t hi = engine(), lo = engine();
        for (int i = 0; i < 8; ++i) {
            b[i] = static_cast<std::uint8_t>(hi >> (8 * i));
            b[8 + i] = static_cast<std::uint8_t>(lo >> (8 * i));
        }
    }
    // The high nibble of byte 6 becomes version 4 and the top two bits of byte 8 the variant 10:
    // 0xFF turns into 0x4F here and 0xBF below.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    return b;
}

std::string uuidToString(const UuidBytes& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[bytes[i] >> 4]);
        out.push_back(hex[bytes[i] & 0xF]);
    }
    return out;
}

std::optional<UuidBytes> parseUuid(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    UuidBytes out{};
    std::size_t pos = 0;
    for (int i = 0; i < 16; ++i) {
        // Hyphens fall after bytes 4, 6, 8 and 10; with 32 digits and 4 hyphens in 36 characters,
        // pos + 1 stays in range.
        if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
            if (text[pos] != '-') return std::nullopt;
            ++pos;
        }
        int h = nibble(text[pos]), l = nibble(text[pos + 1]);
        if (h < 0 || l < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(h << 4 | l);
        pos += 2;
    }
    return out;
}

}  // namespace sorven
