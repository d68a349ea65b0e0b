// The API page: the recorded account-service requests as text, rendered
// once when the page is set up, captions in bold green and separators in
// bold red, scrolled to the end. The store hides credentials before it
// keeps anything. GUI thread.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

#include "app/debug/DebugEnvironment.h"

namespace sorven::debugwindow {

class DebugAPIPage : public QWidget {
    Q_OBJECT

public:
    explicit DebugAPIPage(DebugEnvironment environment, QWidget* parent = nullptr);
    void setupView();
    void render();

    QPlainTextEdit* textView = nullptr;

private:
    DebugEnvironment environment_;
};

}  // namespace sorven::debugwindow
