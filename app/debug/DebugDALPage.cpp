#include "app/debug/DebugDALPage.h"

#include <QHeaderView>
#include <QVBoxLayout>
#include <iterator>

#include "app/debug/DebugPage.h"
#include "kit/core/GlobalStats.h"
#include "kit/link/server/NetworkServerManager.h"

namespace sorven::debugwindow {

void DebugDALModel::setClients(std::vector<DALClientRow> clients) {
    beginResetModel();
    clients_ = std::move(clients);
    endResetModel();
}

int DebugDALModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(clients_.size());
}

int DebugDALModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(std::size(dalColumns));
}

QVariant DebugDALModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    const auto text = dalCellText(clients_[row], row, dalColumns[index.column()]);
    return text ? QVariant(QString::fromStdString(*text)) : QVariant();
}

QVariant DebugDALModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    const auto name = dalColumns[section];
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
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
    cancellables_.insert(
        sinkOnMain(rows, *environment_.main, &model_,
                   [](DebugDALModel& model, const std::vector<DALClientRow>& clients) { model.setClients(clients); }));
    cancellables_.insert(sinkOnMain(GlobalStats::dalDiscardedCalls().valuePublisher(), *environment_.main,
                                    labelNumDiscardedBroadcastMessages,
                                    [](QLabel& label, std::uint64_t count) { label.setText(QString::number(count)); }));
}

}  // namespace sorven::debugwindow
