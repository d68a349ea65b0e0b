// One on-screen window the user can pick as a screen-share source, in the
// shape of a window-list entry: a dictionary keyed by the window-info key
// names ("kCGWindowNumber", "kCGWindowBounds", ...). The window browser fills
// such dictionaries from the window system's properties, so that every list
// of windows has one form and capture can address a window by its number.
// Equality looks at identity only (number, name, owner name), so a window
// that moves or is resized stays the same entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace sorven {

class WindowRecord {
public:
    // Origin and size in points. The null rectangle (infinite origin, zero
    // size) stands for "no rectangle" and differs from the zero rectangle.
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;

        static Rect null();
        bool isNull() const;
        bool operator==(const Rect&) const = default;
    };

    struct Fields {
        std::optional<int64_t> alpha;
        Rect bounds = Rect::null();
        std::optional<int64_t> layer;
        std::optional<int64_t> memoryUsage;
        std::optional<std::string> name;
        std::optional<std::uint32_t> id;
        std::optional<std::string> ownerName;
        std::optional<int64_t> ownerPID;
        std::optional<int64_t> sharingState;
        std::optional<int64_t> storeType;
    };

    explicit WindowRecord(Fields fields) : f_(std::move(fields)) {}
    // From a window-list entry. A value that is missing or of the wrong kind
    // (a fraction for a whole number, a number for a text) leaves its field
    // empty; bounds that are not a rectangle dictionary give the null rectangle.
    explicit WindowRecord(const nlohmann::json& windowInfo);

    // The rectangle under "kCGWindowBounds" ({"X", "Y", "Width", "Height"}),
    // or nothing when it is missing or not a rectangle dictionary.
    static std::optional<Rect> bounds(const nlohmann::json& windowInfo);

    const std::optional<int64_t>& alpha() const { return f_.alpha; }
    const Rect& bounds() const { return f_.bounds; }
    const std::optional<int64_t>& layer() const { return f_.layer; }
    const std::optional<int64_t>& memoryUsage() const { return f_.memoryUsage; }
    const std::optional<std::string>& name() const { return f_.name; }
    const std::optional<std::uint32_t>& id() const { return f_.id; }
    const std::optional<std::string>& ownerName() const { return f_.ownerName; }
    const std::optional<int64_t>& ownerPID() const { return f_.ownerPID; }
    const std::optional<int64_t>& sharingState() const { return f_.sharingState; }
    const std::optional<int64_t>& storeType() const { return f_.storeType; }

    bool operator==(const WindowRecord& other) const {
        return f_.id == other.f_.id && f_.name == other.f_.name && f_.ownerName == other.f_.ownerName;
    }

    // Every field on a line of its own, labelled with its window-info key.
    std::string debugDescription() const;

private:
    Fields f_;
};

}  // namespace sorven
