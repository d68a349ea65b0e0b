// Chooses the face a text layer is drawn with, so the drawing and the text
// editor agree. First rule that applies: a named font that is installed
// (its exact family or PostScript name; fontconfig's nearest substitute does
// not count) with its own face, bold and italic ignored; else the bold system
// face; else the italic system face (the regular one when the system font has
// no slanted face); else the regular system face. The system font is
// fontconfig's "sans-serif". Stateless and safe to call from any thread.
#pragma once

#include <optional>
#include <string>

namespace sorven {

struct ResolvedFont {
    enum class Slant { roman, italic, oblique };

    // A concrete installed family ("DejaVu Sans"), never a generic alias.
    std::string family;
    // OpenType weight: 400 regular, 700 bold.
    int weight = 400;
    Slant slant = Slant::roman;
    // fontconfig width: 100 normal, 75 condensed, 125 expanded.
    int width = 100;
    // The face's PostScript name ("DejaVuSans-Bold"); may be empty.
    std::string postscriptName;
    // Which rule chose the face.
    enum class Rule { named, bold, italic, regular } rule = Rule::regular;

    bool isBold() const { return weight >= 600; }
    bool isSlanted() const { return slant != Slant::roman; }
};

class FontResolver {
public:
    static ResolvedFont resolve(const std::optional<std::string>& fontName, bool isBold, bool isItalic);

    // The installed face whose family or PostScript name is `name`
    // (compared without regard to case), or nothing.
    static std::optional<ResolvedFont> installedFace(const std::string& name);

    // The system font's face for the given traits, always found.
    static ResolvedFont systemFace(bool bold, bool italic);
};

}  // namespace sorven
