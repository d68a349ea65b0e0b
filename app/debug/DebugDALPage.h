// The "DAL" page: the virtual camera's clients on the camera socket, in
// descending order of process name (then UUID), with their running state
// and frame rates, and the count of program frames they missed. The
// listener publishes on its own queues; the table changes on the main loop.
// GUI thread.
#pragma once

#include <QAbstractTableModel>
#include <QLabel>
#include <QTableView>
#include <QWidget>
#include <vector>

#include "app/debug/DebugEnvironment.h"
#include "app/debug/model/DALClientRows.h"

namespace sorven::debugwindow {

class DebugDALModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void setClients(std::vector<DALClientRow> clients);
    const std::vector<DALClientRow>& clients() const { return clients_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<DALClientRow> clients_;
};

class DebugDALPage : public QWidget {
    Q_OBJECT

public:
    explicit DebugDALPage(DebugEnvironment environment, QWidget* parent = nullptr);
    void setupView();

    QTableView* tableView = nullptr;
    QLabel* labelNumDiscardedBroadcastMessages = nullptr;
    DebugDALModel& model() { return model_; }

private:
    DebugEnvironment environment_;
    DebugDALModel model_;
    CancellableSet cancellables_;
};

}  // namespace sorven::debugwindow
