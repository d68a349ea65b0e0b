// The "Networking" page: a graph of the intervals between each registered
// phone's video messages, the count of frames that arrived out of order,
// and the switch for peer-to-peer links.
//
// Each change of the registered phones starts the graph over. Messages are
// timed on the server manager's thread, into the interval table only; the
// graph is refreshed from the table 30 times a second on the main loop, for
// as long as the page exists (also while the window is closed).
//
// The switch lives in memory: it restarts the phone listener with the new
// setting and tells each registered phone, with nothing else in the message.
// GUI thread.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include "app/debug/DebugEnvironment.h"
#include "app/debug/LineGraphView.h"
#include "app/debug/model/NetworkIntervalTable.h"
#include "kit/link/server/ConnectionGroup.h"
#include "kit/platform/Timer.h"

namespace sorven::debugwindow {

class DebugNetworkingPage : public QWidget {
    Q_OBJECT

public:
    explicit DebugNetworkingPage(DebugEnvironment environment, QWidget* parent = nullptr);
    ~DebugNetworkingPage() override;
    void setupView();

    QLabel* outOfOrderFramesLabel = nullptr;
    QCheckBox* usePeerToPeerCheckBox = nullptr;
    LineGraphView* rawNetworkGraphView = nullptr;

    void usePeerToPeerCheckBoxAction(bool on);

private:
    void startGraph(const ConnectionGroup::Cameras& cameras);
    void refreshGraph();

    DebugEnvironment environment_;
    CancellableSet cancellables_;
    // The current graph set-up: its table, its message subscription and
    // its timer, replaced together.
    std::shared_ptr<NetworkIntervalTable> intervals_;
    CancellableSet cancellableNetworkGraphs_;
    Timer graphTimer_;
};

}  // namespace sorven::debugwindow
