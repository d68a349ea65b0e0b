/*
 * Shows link statistics and draws one graph series set from a table of message intervals.
 * setupView builds the widgets and subscribes; each new set of cameras then goes through
 * startGraph, which replaces table, message subscription and timer. Messages only write to the
 * table, and the timer only reads it through refreshGraph, so drawing stays on the main loop
 * whatever the message rate.
 */
#include "app/debug/DebugNetworkingPage.h"

#include <QVBoxLayout>

#include "app/debug/DebugPage.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/core/GlobalStats.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven::debugwindow {

DebugNetworkingPage::DebugNetworkingPage(DebugEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {}

// Stops the timer and the message subscription before the members they work with are destroyed.
DebugNetworkingPage::~DebugNetworkingPage() {
    graphTimer_.cancel();
    cancellableNetworkGraphs_.cancelAll();
}

void DebugNetworkingPage::setupView() {
    auto* layout = new QVBoxLayout(this);
    outOfOrderFramesLabel = new QLabel("0", this);
    outOfOrderFramesLabel->setObjectName("outOfOrderFramesLabel");
    usePeerToPeerCheckBox = new QCheckBox("Use peer-to-peer", this);
    usePeerToPeerCheckBox->setObjectName("usePeerToPeerCheckBox");
    rawNetworkGraphView = new LineGraphView(this);
    rawNetworkGraphView->setObjectName("rawNetworkGraphView");
    rawNetworkGraphView->setMinimumSize(style::toQSize(style::debugNetworking.graphMinimumSize));
    auto* outOfOrder = new QHBoxLayout;
    outOfOrder->addWidget(new QLabel("Out-of-order frames:", this));
    outOfOrder->addWidget(outOfOrderFramesLabel, 1);
    layout->addLayout(outOfOrder);
    layout->addWidget(usePeerToPeerCheckBox);
    layout->addWidget(rawNetworkGraphView, 1);

    usePeerToPeerCheckBox->setChecked(PersistentSettings::usePeerToPeer());
    // Only the user's clicks act: setting the box from the setting does not.
    connect(usePeerToPeerCheckBox, &QCheckBox::clicked, this, &DebugNetworkingPage::usePeerToPeerCheckBoxAction);

    // The subscriptions follow the creation of the widgets, since their handlers write to the
    // label and the graph without a null check.
    cancellables_.insert(sinkOnMain(GlobalStats::outOfOrderFrames().valuePublisher(), *environment_.main,
                                    outOfOrderFramesLabel,
                                    [](QLabel& label, std::uint64_t count) { label.setText(QString::number(count)); }));
    rawNetworkGraphView->setTitle(QStringLiteral("HEVC frames"));
    cancellables_.insert(sinkOnMain(
        environment_.server->connectionGroup().connectedCamerasPublisher(), *environment_.main, this,
        [](DebugNetworkingPage& page, const ConnectionGroup::Cameras& cameras) { page.startGraph(cameras); }));
}

// Cancels the old subscription and timer before making new ones, so repeated camera changes do not
// pile up handlers.
void DebugNetworkingPage::startGraph(const ConnectionGroup::Cameras& cameras) {
    cancellableNetworkGraphs_.cancelAll();
    graphTimer_.cancel();

    // The message handler holds the table by shared pointer and does not touch the page. A handler
    // still running when the graph starts over therefore writes to the old table, which it keeps
    // alive, and not to the new one.
    auto intervals = std::make_shared<NetworkIntervalTable>();
    const Clock& clock = environment_.main->clock();
    // The table learns its cameras before the subscription starts, so the first message already
    // finds its link. The start time comes from the same clock that later stamps the messages,
    // which keeps the intervals comparable.
    intervals->reset(cameras, clock.now());
    intervals_ = intervals;
    QStringList labels;
    for (const auto& label : intervals->labels()) labels << QString::fromStdString(label);
    rawNetworkGraphView->setLabels(labels);

    // One subscription serves every phone: the table sorts the messages by
    // link, and a message of a link it does not know is dropped there.
    cancellableNetworkGraphs_.insert(environment_.server->receivedMessagePublisher().sink(
        [intervals, &clock](const std::optional<IdentifiableNetworkMessage>& message) {
            if (message) intervals->record(*message, clock.now());
        }));
    graphTimer_ = Timer::repeating(*environment_.main, environment_.graphRefreshInterval,
                                   [page = QPointer<DebugNetworkingPage>(this)] {
                                       if (page) page->refreshGraph();
                                   });
    // Draws at once rather than leaving the previous cameras' curves up until the first tick.
    refreshGraph();
}

void DebugNetworkingPage::refreshGraph() {
    // There is no table until the first set of cameras has arrived.
    if (!intervals_) return;
    rawNetworkGraphView->setDataSource(intervals_->series());
    rawNetworkGraphView->update();
}

void DebugNetworkingPage::usePeerToPeerCheckBoxAction(bool on) {
    // Stored before the listener restarts, so that it starts with the new value.
    PersistentSettings::setUsePeerToPeer(on);
    environment_.server->startListeningForWirelessConnections();
    for (const auto& [id, camera] : environment_.server->connectionGroup().connectedCameras()) {
        const auto& device = camera.networkDevice();
        // A camera without a network device has no address to send to and is passed over; the
        // others are still told.
        if (!device) continue;
        environment_.server->send(
            GeneralSettings(std::nullopt, std::nullopt, std::nullopt, std::nullopt, on, std::nullopt), *device);
    }
}

}  // namespace sorven::debugwindow
