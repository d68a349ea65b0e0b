#include "plugins/common/Ref.h"

#include <atomic>
#include <limits>

namespace sorven::plugin {

namespace {

struct TextObject : SorvenText {
    std::atomic<std::uint32_t> references{1};
    std::string storage;
};

TextObject* objectOf(SorvenRef* ref) {
    // `base` is the first member of the C struct, so the two addresses are one.
    return static_cast<TextObject*>(reinterpret_cast<SorvenText*>(ref));
}

SorvenRef* retainText(SorvenRef* ref) {
    objectOf(ref)->references.fetch_add(1, std::memory_order_relaxed);
    return ref;
}

void releaseText(SorvenRef* ref) {
    auto* object = objectOf(ref);
    if (object->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

constexpr SorvenRefClass kTextClass{1, SORVEN_REF_TYPE_TEXT, &retainText, &releaseText};
constexpr SorvenRefClass kURLClass{1, SORVEN_REF_TYPE_URL, &retainText, &releaseText};

}  // namespace

SorvenText* makeText(std::string_view utf8, std::uint32_t type) {
    // A text longer than a 32-bit length can say is cut at the limit.
    if (utf8.size() > std::numeric_limits<std::uint32_t>::max() - 1)
        utf8 = utf8.substr(0, std::numeric_limits<std::uint32_t>::max() - 1);
    auto* object = new TextObject;
    object->storage.assign(utf8);
    object->base.isa = type == SORVEN_REF_TYPE_URL ? &kURLClass : &kTextClass;
    object->length = static_cast<std::uint32_t>(object->storage.size());
    object->utf8 = object->storage.c_str();
    return object;
}

std::string_view textOf(const SorvenRef* ref) {
    const auto type = SorvenRefType(ref);
    if (type != SORVEN_REF_TYPE_TEXT && type != SORVEN_REF_TYPE_URL) return {};
    const auto* text = reinterpret_cast<const SorvenText*>(ref);
    if (!text->utf8) return {};
    return {text->utf8, text->length};
}

}  // namespace sorven::plugin
