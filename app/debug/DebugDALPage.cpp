/*
 * Lists the clients of the DAL socket listener and counts discarded broadcast messages. Nothing is
 * polled: setupView subscribes to two publishers, and their values are carried to the main
 * executor before they touch the model or the label. The environment's server and main executor
 * must therefore be set before setupView runs.
 */
#include "app/debug/DebugDALPage.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include "app/debug/DebugPage.h"
#include "kit/core/GlobalStats.h"
#include "kit/link/server/NetworkServerManager.h"

namespace sorven::debugwindow {

void DebugDALModel::setClients(std::vector<DALClientRow> clients) {
    // The list is swapped between the two reset calls, so attached views discard their old indexes
    // and read the row count again.
    beginResetModel();
    clients_ = std::move(clients);
    endResetModel();
}

DebugDALPage::DebugDALPage(DebugEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {}

void DebugDALPage::setupView() {
    auto* layout = new QVBoxLayout(this);
    tableView = new QTableView(this);
    tableView->setObjectName("dalTableView");
    tableView->setModel(&model_);
    tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tableView->verticalHeader()->hide();
    // Shows zero until the publisher delivers a count.
    labelNumDiscardedBroadcastMessages = new QLabel("0", this);
    labelNumDiscardedBroadcastMessages->setObjectName("labelNumDiscardedBroadcastMessages");
    auto* discarded = new QHBoxLayout;
    discarded->addWidget(new QLabel("Discarded broadcast messages:", this));
    discarded->addWidget(labelNumDiscardedBroadcastMessages, 1);
    layout->addWidget(tableView, 1);
    layout->addLayout(discarded);

    // The clients' fields are read where the table arrives, on the
    // listener's queue, so the rows show one moment of each client.
    const auto rows = environment_.server->dalListener().connectionsPublisher().map(
        [](const UnixSocketListener::Connections& connections) { return sortedDALClients(connections); });
    // The rows are already plain values sorted on the listener's side, so the main thread only
    // stores them and never reads a live connection.
    cancellables_.insert(
        sinkOnMain(rows, *environment_.main, &model_,
                   [](DebugDALModel& model, const std::vector<DALClientRow>& clients) { model.setClients(clients); }));
    cancellables_.insert(sinkOnMain(GlobalStats::dalDiscardedCalls().valuePublisher(), *environment_.main,
                                    labelNumDiscardedBroadcastMessages,
                                    [](QLabel& label, std::uint64_t count) { label.setText(QString::number(count)); }));
}

}  // namespace sorven::debugwindow
