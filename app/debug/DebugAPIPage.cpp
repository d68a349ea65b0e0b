/*
 * Turns the recorded API interactions into one formatted text. Rendering replaces the whole text
 * first and then lays colours over the spans reported with it, so the offsets and the document
 * must come from the same log. It needs the text view that setupView creates.
 */
#include "app/debug/DebugAPIPage.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace sorven::debugwindow {

DebugAPIPage::DebugAPIPage(DebugEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {}

void DebugAPIPage::setupView() {
    auto* layout = new QVBoxLayout(this);
    textView = new QPlainTextEdit(this);
    textView->setObjectName("textView");
    textView->setReadOnly(true);
    layout->addWidget(textView);
    render();
}

void DebugAPIPage::render() {
    const auto log = renderAPILog(environment_.api ? environment_.api->interactions()
                                                   : std::vector<DebugAPIHelper::APIInteraction>{});
    const QString text = QString::fromStdString(log.text);
    textView->setPlainText(text);

    QTextCharFormat caption;
    QFont bold = textView->font();
    bold.setBold(true);
    caption.setFont(bold);
    caption.setForeground(QColor(0, 255, 0));
    QTextCharFormat separator = caption;
    separator.setForeground(QColor(255, 0, 0));
    // Offsets are in bytes of the UTF-8 text; the document counts UTF-16
    // units, so each is converted through its prefix.
    for (const auto& span : log.highlights) {
        // With "é" in front, a span starting at byte 2 lands at position 1; a four-byte emoji
        // counts as 2 units. Spans must start and end on character boundaries, since a cut
        // sequence would decode to replacement characters and shift the count.
        const auto start = QString::fromUtf8(log.text.data(), static_cast<qsizetype>(span.start)).size();
        const auto length = QString::fromUtf8(log.text.data() + span.start, static_cast<qsizetype>(span.length)).size();
        QTextCursor cursor(textView->document());
        cursor.setPosition(static_cast<int>(start));
        cursor.setPosition(static_cast<int>(start + length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(span.isSeparator ? separator : caption);
    }
    textView->moveCursor(QTextCursor::End);
    textView->verticalScrollBar()->setValue(textView->verticalScrollBar()->maximum());
}

}  // namespace sorven::debugwindow
