// Shows the streaming log in a text view: each entry becomes one line,
// "[Level] [file:line] function > " in a dimmed monospaced header, then the
// body, with the newest line on top. Only the newest streamLogMaxLines
// lines are kept, so an entry costs the same however long the log is.
//
// Entries may come from any thread: there only the view's liveness is
// read; the text work is queued onto the GUI thread, in order, and dropped
// when the view has gone meanwhile.
#pragma once

#include <QPointer>
#include <QTextEdit>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "app/streamui/model/StreamLogLine.h"

namespace sorven::streamui {

class TextViewAppender {
public:
    explicit TextViewAppender(QTextEdit* textView);

    template <class... Values>
    void message(StreamLogLevel level, std::string_view file, unsigned line, std::string_view function,
                 const Values&... values) {
        if (gone()) return;
        append(streamLogHeader(level, file, line, function), streamLogBody(values...));
    }

    template <class Argument>
    void formatted(StreamLogLevel level, std::string_view file, unsigned line, std::string_view function,
                   StreamLogFormat format, Argument argument) {
        if (gone()) return;
        append(streamLogHeader(level, file, line, function), streamLogBodyFormatted(format, argument));
    }

private:
    bool gone() const { return viewGone_->load(std::memory_order_acquire); }
    void append(std::string header, std::string body);
    static void insertOnTop(QTextEdit& view, const QString& header, const QString& body);

    QPointer<QTextEdit> textView_;
    // Set on the GUI thread when the view is destroyed; read from any.
    std::shared_ptr<std::atomic<bool>> viewGone_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace sorven::streamui
