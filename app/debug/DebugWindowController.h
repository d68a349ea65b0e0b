// The developer window: one tab per page — "FPS", "VideoPipeline",
// "Networking", "DAL", "Decoder", "Logs", "Capture" — and the account and
// request-log pages after them. Made on the first opening and kept for the
// process: a closed window keeps its pages and their subscriptions and
// timers running, so reopening shows what happened meanwhile.
//
// GUI thread.
#pragma once

#include <QTabWidget>
#include <QWidget>

#include "app/debug/DebugEnvironment.h"

namespace sorven::debugwindow {

class DebugTimingsPage;
class DebugVideoPipelinePage;
class DebugNetworkingPage;
class DebugDALPage;
class DebugDecoderPage;
class DebugLogPage;
class DebugCapturePage;
class DebugUserPage;
class DebugAPIPage;

class DebugWindowController : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* title = "Debug";

    explicit DebugWindowController(DebugEnvironment environment, QWidget* parent = nullptr);
    void setupView();

    // Shows the window and brings it forward.
    void showWindow();

    QTabWidget* tabViewController() const { return tabs_; }
    DebugTimingsPage* timings() const { return timings_; }
    DebugVideoPipelinePage* videoPipeline() const { return videoPipeline_; }
    DebugNetworkingPage* networking() const { return networking_; }
    DebugDALPage* dal() const { return dal_; }
    DebugDecoderPage* decoder() const { return decoder_; }
    DebugLogPage* logs() const { return logs_; }
    DebugCapturePage* capture() const { return capture_; }
    DebugUserPage* account() const { return account_; }
    DebugAPIPage* api() const { return api_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    DebugEnvironment environment_;
    QTabWidget* tabs_ = nullptr;
    DebugTimingsPage* timings_ = nullptr;
    DebugVideoPipelinePage* videoPipeline_ = nullptr;
    DebugNetworkingPage* networking_ = nullptr;
    DebugDALPage* dal_ = nullptr;
    DebugDecoderPage* decoder_ = nullptr;
    DebugLogPage* logs_ = nullptr;
    DebugCapturePage* capture_ = nullptr;
    DebugUserPage* account_ = nullptr;
    DebugAPIPage* api_ = nullptr;
};

}  // namespace sorven::debugwindow
