// Marks every occurrence of a plain text in a document: the search is for
// the literal text (no pattern characters), over the document's UTF-16
// text, so characters outside the basic plane count as two units on both
// sides and every match lands on its own characters. With ignoreCase or
// ignoreDiacritics the search runs over a folded copy and each match is
// mapped back to the characters it came from.
//
// GUI thread only (it edits the document).
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <utility>
#include <vector>

class QTextDocument;

namespace sorven {

struct HighlightOptions {
    bool ignoreCase = false;
    bool ignoreDiacritics = false;
    bool firstMatchOnly = false;
};

// The matches as [start, end) ranges of UTF-16 units in `text`.
std::vector<std::pair<qsizetype, qsizetype>> literalMatches(const QString& text, const QString& searched,
                                                            HighlightOptions options);

void highlight(QTextDocument* document, const QString& searched, const QColor& foreground,
               HighlightOptions options = {});
void highlight(QTextDocument* document, const QString& searched, const QFont& font, HighlightOptions options = {});

}  // namespace sorven
