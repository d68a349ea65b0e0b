// Reference-counted objects a plug-in hands to its host: texts and URLs made
// here, and an owning pointer for any `SorvenRef`. Thread-safe: counts are
// atomic, the bytes of a text never change.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "plugins/common/PluginTypes.h"

namespace sorven::plugin {

// A new text (or, with SORVEN_REF_TYPE_URL, a URL) holding one reference,
// which the caller owns.
SorvenText* makeText(std::string_view utf8, std::uint32_t type = SORVEN_REF_TYPE_TEXT);

// The bytes of a text or URL object; empty for null or any other kind.
std::string_view textOf(const SorvenRef* ref);
inline std::string_view textOf(const SorvenText* text) { return textOf(text ? &text->base : nullptr); }

inline SorvenRef* asRef(SorvenText* text) { return text ? &text->base : nullptr; }

// Holds one reference and releases it when it goes.
class RefPtr {
public:
    RefPtr() = default;
    // Takes over a reference the caller owns.
    static RefPtr adopt(SorvenRef* ref) { return RefPtr(ref); }
    static RefPtr adopt(SorvenText* text) { return RefPtr(asRef(text)); }
    // Adds a reference of its own.
    static RefPtr retain(SorvenRef* ref) { return RefPtr(SorvenRetain(ref)); }

    RefPtr(const RefPtr& other) : ref_(SorvenRetain(other.ref_)) {}
    RefPtr(RefPtr&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    RefPtr& operator=(RefPtr other) noexcept {
        std::swap(ref_, other.ref_);
        return *this;
    }
    ~RefPtr() { SorvenRelease(ref_); }

    SorvenRef* get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    // Hands the reference over to the caller.
    SorvenRef* release() { return std::exchange(ref_, nullptr); }

private:
    explicit RefPtr(SorvenRef* ref) : ref_(ref) {}
    SorvenRef* ref_ = nullptr;
};

}  // namespace sorven::plugin
