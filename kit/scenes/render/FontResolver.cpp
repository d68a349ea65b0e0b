/*
 * Turns a font request into one concrete face by querying fontconfig. The named font is tried
 * first, then a system face for the wanted traits; both paths read the chosen pattern through the
 * same small helpers into a ResolvedFont. Patterns and sets sit in owning pointers, so early
 * returns release them, and what a face needs is copied out before that happens.
 */
#include "kit/scenes/render/FontResolver.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <memory>

namespace sorven {
namespace {

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// Copies the string, because fontconfig keeps ownership of the one it hands out and frees it with
// the pattern. A missing value, an index past the last one and an empty string all come back
// empty, which the family loops use as their end mark.
std::string stringOf(FcPattern* pattern, const char* object, int index = 0) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, index, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
}

int intOf(FcPattern* pattern, const char* object, int fallback) {
    int value = 0;
    return FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch ? value : fallback;
}

ResolvedFont faceOf(FcPattern* font, std::string family, ResolvedFont::Rule rule) {
    ResolvedFont face;
    face.family = std::move(family);
    // fontconfig counts weight on its own scale, so it is converted: FC_WEIGHT_REGULAR (80)
    // becomes 400 and FC_WEIGHT_BOLD (200) becomes 700. Width is kept on fontconfig's scale.
    face.weight = FcWeightToOpenType(intOf(font, FC_WEIGHT, FC_WEIGHT_REGULAR));
    const int slant = intOf(font, FC_SLANT, FC_SLANT_ROMAN);
    face.slant = slant == FC_SLANT_ITALIC    ? ResolvedFont::Slant::italic
                 : slant == FC_SLANT_OBLIQUE ? ResolvedFont::Slant::oblique
                                             : ResolvedFont::Slant::roman;
    face.width = intOf(font, FC_WIDTH, FC_WIDTH_NORMAL);
    face.postscriptName = stringOf(font, FC_POSTSCRIPT_NAME);
    face.rule = rule;
    return face;
}

// The font fontconfig picks for `pattern` after its usual substitutions.
Pattern bestMatch(FcPattern* pattern) {
    // FcFontMatch expects both substitutions to have been applied to the pattern first. They
    // change the pattern passed in, so it is used for one match only.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    return Pattern(FcFontMatch(nullptr, pattern, &result));
}

bool sameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

std::optional<ResolvedFont> FontResolver::installedFace(const std::string& name) {
    if (name.empty() || !FcInit()) return std::nullopt;
    const auto* text = reinterpret_cast<const FcChar8*>(name.c_str());

    // A family: its regular face, as the system would pick it. Fontconfig
    // always answers with something, so the answer must carry the family.
    Pattern byFamily(FcPatternCreate());
    FcPatternAddString(byFamily.get(), FC_FAMILY, text);
    if (Pattern font = bestMatch(byFamily.get())) {
        // A font can carry several family names, for instance in different languages, so the names
        // are tried until one matches or they run out. Running out means the answer was a
        // substitute, and the search goes on by PostScript name. The family returned is the font's
        // own spelling, not the caller's.
        for (int i = 0;; ++i) {
            const std::string family = stringOf(font.get(), FC_FAMILY, i);
            if (family.empty()) break;
            if (sameName(family, name)) return faceOf(font.get(), family, ResolvedFont::Rule::named);
        }
    }

    // A PostScript name names one face exactly; listing matches it exactly.
    Pattern byPostscript(FcPatternCreate());
    FcPatternAddString(byPostscript.get(), FC_POSTSCRIPT_NAME, text);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_POSTSCRIPT_NAME, nullptr), &FcObjectSetDestroy);
    // The set owns the patterns listed in it, so a font pointer taken from it below is borrowed
    // and must not be destroyed separately.
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
        FcFontList(nullptr, byPostscript.get(), objects.get()), &FcFontSetDestroy);
    if (!fonts) return std::nullopt;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        if (!sameName(stringOf(font, FC_POSTSCRIPT_NAME), name)) continue;
        // A face of a width family ("... Condensed") lists the base family
        // first; the last one names the face's own family.
        std::string family;
        for (int f = 0;; ++f) {
            auto next = stringOf(font, FC_FAMILY, f);
            if (next.empty()) break;
            family = std::move(next);
        }
        if (!family.empty()) return faceOf(font, family, ResolvedFont::Rule::named);
    }
    return std::nullopt;
}

// If both traits were passed, the pattern would ask for both but the rule would read bold. resolve
// passes at most one of them.
ResolvedFont FontResolver::systemFace(bool bold, bool italic) {
    const auto rule = bold     ? ResolvedFont::Rule::bold
                      : italic ? ResolvedFont::Rule::italic
                               : ResolvedFont::Rule::regular;
    if (FcInit()) {
        Pattern pattern(FcPatternCreate());
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        if (Pattern font = bestMatch(pattern.get())) {
            auto family = stringOf(font.get(), FC_FAMILY);
            // Without a slanted face the regular one is drawn (no synthetic
            // slant): the face list shows what the text will look like.
            if (!family.empty()) return faceOf(font.get(), std::move(family), rule);
        }
    }
    // Reached when fontconfig cannot start or its answer has no family. The slant stays roman even
    // for an italic request, while the rule still records what was asked.
    ResolvedFont fallback;
    fallback.family = "sans-serif";
    fallback.weight = bold ? 700 : 400;
    fallback.rule = rule;
    return fallback;
}

// A name that is empty or not installed is treated as if none were given, so the traits decide.
// Bold wins over italic: with both set, the bold upright face is requested.
ResolvedFont FontResolver::resolve(const std::optional<std::string>& fontName, bool isBold, bool isItalic) {
    if (fontName) {
        if (auto named = installedFace(*fontName)) return *named;
    }
    if (isBold) return systemFace(true, false);
    return systemFace(false, isItalic);
}

}  // namespace sorven
