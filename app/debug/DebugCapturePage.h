// The "Capture" page: the capture sessions and the phones' vision managers
// in a table refreshed once a second, from the first time the page is
// shown on. GUI thread.
#pragma once

#include <QTableView>
#include <QWidget>

#include "app/debug/DebugCaptureModel.h"
#include "app/debug/DebugEnvironment.h"
#include "kit/platform/Timer.h"

namespace sorven::debugwindow {

class DebugCapturePage : public QWidget {
    Q_OBJECT

public:
    explicit DebugCapturePage(DebugEnvironment environment, QWidget* parent = nullptr);
    ~DebugCapturePage() override;
    void setupView();

    QTableView* tableView = nullptr;
    DebugCaptureModel& model() { return model_; }
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    DebugEnvironment environment_;
    DebugCaptureModel model_;
    Timer timer_;
};

}  // namespace sorven::debugwindow
