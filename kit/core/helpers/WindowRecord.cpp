/*
 * Turns a loosely typed JSON dictionary describing a window into typed optional fields, and prints
 * them as an aligned block for debugging. Reading is tolerant: each field is looked up and checked
 * on its own, so one bad entry does not spoil the rest. The numeric reader refuses what the target
 * type cannot hold instead of wrapping it, which matters most for the 32-bit window number. Bounds
 * are all or nothing, with the null rectangle standing in when any part is unusable.
 */
#include "kit/core/helpers/WindowRecord.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace sorven {

namespace {

// Gives the number only when it fits Int exactly. The JSON library keeps signed, unsigned and
// floating-point numbers apart, so each kind has its own range check before the cast.
template <class Int>
std::optional<Int> wholeNumber(const nlohmann::json& info, const char* key) {
    const auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    if (it->is_number_integer()) {
        // Unsigned values are tested first because is_number_integer holds for them too, and
        // reading one above the signed 64-bit maximum as int64_t would turn it negative.
        if (it->is_number_unsigned()) {
            const auto v = it->get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return std::nullopt;
            return static_cast<Int>(v);
        }
        const auto v = it->get<std::int64_t>();
        // With a 32-bit unsigned Int the minimum is 0, so -1 is refused here. The upper comparison
        // is made unsigned, and only for positive values, so a negative one is not mistaken for a
        // huge one.
        if (v < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
            (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())))
            return std::nullopt;
        return static_cast<Int>(v);
    }
    if (it->is_number_float()) {
        // A whole value stored as a floating-point number converts; a fraction does not.
        const double v = it->get<double>();
        // Infinity has to be refused explicitly, since it equals its own truncation.
        if (!std::isfinite(v) || v != std::trunc(v)) return std::nullopt;
        // The upper bound is exclusive and built as a power of two: for int64_t it is 2^63, which
        // a double holds exactly, while the true maximum 2^63 - 1 would round up to it.
        if (v < static_cast<double>(std::numeric_limits<Int>::min()) ||
            v >= std::ldexp(1.0, std::numeric_limits<Int>::digits))
            return std::nullopt;
        return static_cast<Int>(v);
    }
    return std::nullopt;
}

std::optional<std::string> text(const nlohmann::json& info, const char* key) {
    const auto it = info.find(key);
    if (it == info.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A floating-point number as the debug text writes it: the shortest text that
// reads back to the same value, with ".0" on whole numbers ("100.0", "0.5", "inf").
std::string number(double v) {
    // Infinity and NaN leave early because their text has neither a point nor an exponent and
    // would otherwise gain ".0".
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    if (std::isnan(v)) return "nan";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string out(buffer, result.ptr);
    // 100.0 comes out of to_chars as "100" and becomes "100.0"; 1e+20 already has an exponent and
    // stays as it is.
    if (out.find_first_of(".eE") == std::string::npos) out += ".0";
    return out;
}

template <class T>
std::string optionalText(const std::optional<T>& value) {
    if (!value) return "nil";
    if constexpr (std::is_same_v<T, std::string>)
        return *value;
    else
        return std::to_string(*value);
}

// Pads on the right and never cuts, so an overlong text only shifts its own line.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

WindowRecord::Rect WindowRecord::Rect::null() {
    const double inf = std::numeric_limits<double>::infinity();
    return Rect{inf, inf, 0, 0};
}

// One infinite coordinate is enough to count as null, whatever the size.
bool WindowRecord::Rect::isNull() const { return std::isinf(x) || std::isinf(y); }

std::optional<WindowRecord::Rect> WindowRecord::bounds(const nlohmann::json& windowInfo) {
    if (!windowInfo.is_object()) return std::nullopt;
    const auto it = windowInfo.find("kCGWindowBounds");
    if (it == windowInfo.end() || !it->is_object()) return std::nullopt;
    double values[4];
    const char* keys[4] = {"X", "Y", "Width", "Height"};
    for (int i = 0; i < 4; ++i) {
        const auto v = it->find(keys[i]);
        if (v == it->end() || !v->is_number()) return std::nullopt;
        values[i] = v->get<double>();
    }
    return Rect{values[0], values[1], values[2], values[3]};
}

WindowRecord::WindowRecord(const nlohmann::json& info) {
    if (!info.is_object()) return;
    f_.alpha = wholeNumber<int64_t>(info, "kCGWindowAlpha");
    f_.bounds = bounds(info).value_or(Rect::null());
    f_.layer = wholeNumber<int64_t>(info, "kCGWindowLayer");
    f_.memoryUsage = wholeNumber<int64_t>(info, "kCGWindowMemoryUsage");
    f_.name = text(info, "kCGWindowName");
    f_.id = wholeNumber<std::uint32_t>(info, "kCGWindowNumber");
    f_.ownerName = text(info, "kCGWindowOwnerName");
    f_.ownerPID = wholeNumber<int64_t>(info, "kCGWindowOwnerPID");
    f_.sharingState = wholeNumber<int64_t>(info, "kCGWindowSharingState");
    f_.storeType = wholeNumber<int64_t>(info, "kCGWindowStoreType");
}

std::string WindowRecord::debugDescription() const {
    const std::string indent(8, ' ');
    const std::string rect = "(" + number(f_.bounds.x) + ", " + number(f_.bounds.y) + ", " + number(f_.bounds.width) +
                             ", " + number(f_.bounds.height) + ")";
    const std::pair<const char*, std::pair<const char*, std::string>> lines[] = {
        {"alpha", {"kCGWindowAlpha", optionalText(f_.alpha)}},
        {"bounds", {"kCGWindowBounds", rect}},
        {"layer", {"kCGWindowLayer", optionalText(f_.layer)}},
        {"memoryUsage", {"kCGWindowMemoryUsage", optionalText(f_.memoryUsage)}},
        {"name", {"kCGWindowName", optionalText(f_.name)}},
        {"number", {"kCGWindowNumber", optionalText(f_.id)}},
        {"ownerName", {"kCGWindowOwnerName", optionalText(f_.ownerName)}},
        {"ownerPID", {"kCGWindowOwnerPID", optionalText(f_.ownerPID)}},
        {"sharingState", {"kCGWindowSharingState", optionalText(f_.sharingState)}},
        {"storeType", {"kCGWindowStoreType", optionalText(f_.storeType)}},
    };
    std::string out =
        "\n" + indent + std::string(46, '=') + "\n" + indent + "CGWindow\n" + indent + std::string(46, '-');
    for (const auto& [label, entry] : lines)
        out +=
            "\n" + indent + padded(label, 15) + padded("(" + std::string(entry.first) + ")", 25) + ": " + entry.second;
    out += "\n";
    return out;
}

}  // namespace sorven
