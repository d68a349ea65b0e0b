// The "Logs" page: every message the process logs, newest first, a message
// repeated in a row shown once with its count. Selecting a row puts its
// message text, without the count, on the clipboard. Messages are logged on
// any thread and reach the list on the main loop. GUI thread.
#pragma once

#include <QListView>
#include <QWidget>

#include "app/debug/DebugEnvironment.h"
#include "app/debug/DebugLogModel.h"

namespace sorven::debugwindow {

class DebugLogPage : public QWidget {
    Q_OBJECT

public:
    explicit DebugLogPage(DebugEnvironment environment, QWidget* parent = nullptr);
    void setupView();

    QListView* tableView = nullptr;
    DebugLogModel& logs() { return model_; }

private:
    void copyRow(const QModelIndex& index);

    DebugEnvironment environment_;
    DebugLogModel model_;
    CancellableSet cancellables_;
};

}  // namespace sorven::debugwindow
