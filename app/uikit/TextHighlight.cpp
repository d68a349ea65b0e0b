/*
 * Finds a literal text in a document and merges a colour or a font into the format of each match.
 * Both highlight overloads go through highlightWith, which gets the ranges from literalMatches and
 * formats them with one cursor. When case or diacritics are ignored, fold builds the copy that is
 * searched and the tables that lead back to the original units.
 */
#include "app/uikit/TextHighlight.h"

#include <QTextCursor>
#include <QTextDocument>

namespace sorven {
namespace {

// `text` folded, with, for each folded unit, the range of `text` (one
// character, one or two units) that it came from.
struct Folded {
    QString text;
    std::vector<qsizetype> start;
    std::vector<qsizetype> end;
};

Folded fold(const QString& text, HighlightOptions options) {
    Folded out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        QString piece = text.mid(i, length);
        if (options.ignoreDiacritics) {
            const QString decomposed = piece.normalized(QString::NormalizationForm_D);
            QString bare;
            for (QChar c : decomposed)
                if (c.category() != QChar::Mark_NonSpacing) bare += c;
            piece = bare;
        }
        if (options.ignoreCase) piece = piece.toLower();
        // A mark folded away belongs to the character before it.
        if (piece.isEmpty() && !out.end.empty()) out.end.back() = i + length;
        for (qsizetype k = 0; k < piece.size(); ++k) {
            out.start.push_back(i);
            out.end.push_back(i + length);
        }
        out.text += piece;
        i += length;
    }
    return out;
}

template <class Apply>
void highlightWith(QTextDocument* document, const QString& searched, HighlightOptions options, Apply apply) {
    if (!document) return;
    // toPlainText swaps separators one for one and formatting changes no text, so these offsets
    // hold as cursor positions through the whole loop.
    const auto matches = literalMatches(document->toPlainText(), searched, options);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const auto& [start, end] : matches) {
        cursor.setPosition(int(start));
        cursor.setPosition(int(end), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        apply(format);
        cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
}

}  // namespace

std::vector<std::pair<qsizetype, qsizetype>> literalMatches(const QString& text, const QString& searched,
                                                            HighlightOptions options) {
    std::vector<std::pair<qsizetype, qsizetype>> out;
    const bool folding = options.ignoreCase || options.ignoreDiacritics;
    const Folded haystack = folding ? fold(text, options) : Folded{text, {}, {}};
    const QString needle = folding ? fold(searched, options).text : searched;
    // A searched text of nothing but marks also ends up empty when marks are ignored. The loop
    // below could not move past an empty needle.
    if (needle.isEmpty()) return out;
    for (qsizetype at = haystack.text.indexOf(needle); at >= 0;
         at = haystack.text.indexOf(needle, at + needle.size())) {
        // With marks ignored, "cafe" found in "cafe" plus U+0301 matches at 0 for 4 units, but
        // end[3] is 5, so the range [0, 5) takes the mark in. Without folding the tables are empty
        // and must not be read.
        if (folding)
            out.emplace_back(haystack.start[at], haystack.end[at + needle.size() - 1]);
        else
            out.emplace_back(at, at + needle.size());
        if (options.firstMatchOnly) break;
    }
    return out;
}

void highlight(QTextDocument* document, const QString& searched, const QColor& foreground, HighlightOptions options) {
    highlightWith(document, searched, options, [&](QTextCharFormat& f) { f.setForeground(foreground); });
}

void highlight(QTextDocument* document, const QString& searched, const QFont& font, HighlightOptions options) {
    highlightWith(document, searched, options, [&](QTextCharFormat& f) { f.setFont(font); });
}

}  // namespace sorven
