#include "app/streamui/TextViewAppender.h"
#include "app/uikit/style/QtStyle.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>

namespace sorven::streamui {

TextViewAppender::TextViewAppender(QTextEdit* textView) : textView_(textView) {
    if (!textView) {
        viewGone_->store(true);
        return;
    }
    QObject::connect(textView, &QObject::destroyed,
                     [gone = viewGone_] { gone->store(true, std::memory_order_release); });
}

void TextViewAppender::append(std::string header, std::string body) {
    // Queued on the application object, which outlives every view, so the
    // view itself is only looked at on the GUI thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [view = textView_, header = std::move(header), body = std::move(body)] {
            if (view) insertOnTop(*view, QString::fromStdString(header), QString::fromStdString(body));
        },
        Qt::QueuedConnection);
}

void TextViewAppender::insertOnTop(QTextEdit& view, const QString& header, const QString& body) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(style::streamView.logPixelSize);
    font.setWeight(QFont::Normal);
    QTextCharFormat headerFormat;
    headerFormat.setFont(font);
    headerFormat.setForeground(view.palette().color(QPalette::PlaceholderText));
    QTextCharFormat bodyFormat;
    bodyFormat.setFont(font);
    bodyFormat.setForeground(view.palette().color(QPalette::Text));

    QTextDocument& document = *view.document();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(header, headerFormat);
    cursor.insertText(body, bodyFormat);
    // The body's line feed leaves an empty last block; lines beyond the
    // cap are dropped from the bottom, the oldest first.
    while (document.blockCount() > streamLogMaxLines + 1) {
        QTextCursor oldest(document.lastBlock().previous());
        oldest.setPosition(document.lastBlock().position(), QTextCursor::KeepAnchor);
        oldest.removeSelectedText();
    }
    cursor.endEditBlock();
}

}  // namespace sorven::streamui
