// Names one screen source: a whole display, one window, or nothing. A
// screen layer stores it, the capture-session manager keys one session per
// `id()`, and a screen capture session compares old and new sources with
// `==` to decide whether anything must change.
//
// Equality: displays by identifier; windows by number and by the width and
// height of their bounds (title, owner and origin do not count); none
// equals none; different cases never equal.
//
// `<` orders displays by identifier and windows by number and calls every
// other pair (different cases, anything with none) not less either way. It
// is therefore no strict weak ordering — a display and a window are
// "equivalent", yet two displays are not — and must never be handed to
// std::sort or an ordered container; sort with `byCaseThenNumber`.
//
// JSON: {"display": {"id": n}}, {"window": {"id": n, "name": s,
// "ownerName": s, "bounds": [[x, y], [w, h]]}} or {"none": {}}. Reading
// takes exactly one of the three case keys (others ignored; none or two is
// "Invalid number of keys found, expected one."), whole numbers 0 to
// 4294967295 as identifiers, and finite numbers as bounds.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "kit/core/Rect.h"

namespace sorven {

class JsonCodingPath;

class ScreenCaptureSessionInputType {
public:
    struct Display {
        std::uint32_t id = 0;
    };
    struct Window {
        std::uint32_t id = 0;
        std::string name;
        std::string ownerName;
        Rect bounds;
    };
    struct None {};

    ScreenCaptureSessionInputType() = default;  // none
    static ScreenCaptureSessionInputType display(std::uint32_t id) {
        return ScreenCaptureSessionInputType(Display{id});
    }
    static ScreenCaptureSessionInputType window(std::uint32_t id, std::string name, std::string ownerName,
                                                Rect bounds) {
        return ScreenCaptureSessionInputType(Window{id, std::move(name), std::move(ownerName), bounds});
    }
    static ScreenCaptureSessionInputType none() { return {}; }

    // Null unless the value is of that case.
    const Display* asDisplay() const { return std::get_if<Display>(&value_); }
    const Window* asWindow() const { return std::get_if<Window>(&value_); }
    bool isNone() const { return std::holds_alternative<None>(value_); }

    // "display_<n>", "window_<n>" or "none".
    std::string id() const;

    friend bool operator==(const ScreenCaptureSessionInputType& a, const ScreenCaptureSessionInputType& b);
    friend bool operator<(const ScreenCaptureSessionInputType& a, const ScreenCaptureSessionInputType& b);
    friend bool operator>(const ScreenCaptureSessionInputType& a, const ScreenCaptureSessionInputType& b) {
        return b < a;
    }
    friend bool operator<=(const ScreenCaptureSessionInputType& a, const ScreenCaptureSessionInputType& b) {
        return !(b < a);
    }
    friend bool operator>=(const ScreenCaptureSessionInputType& a, const ScreenCaptureSessionInputType& b) {
        return !(a < b);
    }

    // A strict weak ordering for sorting: displays, then windows, then none;
    // by identifier within a case.
    static bool byCaseThenNumber(const ScreenCaptureSessionInputType& a, const ScreenCaptureSessionInputType& b);

    nlohmann::json toJson() const;
    // Throws JsonDecodingError.
    static ScreenCaptureSessionInputType fromJson(const nlohmann::json& value, const JsonCodingPath& at);

private:
    template <class T>
    explicit ScreenCaptureSessionInputType(T value) : value_(std::move(value)) {}

    std::variant<None, Display, Window> value_;
};

}  // namespace sorven
