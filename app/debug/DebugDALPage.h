// The "DAL" page: the virtual camera's clients on the camera socket, in
// descending order of process name (then UUID), with their running state
// and frame rates, and the count of program frames they missed. The
// listener publishes on its own queues; the table changes on the main loop.
// GUI thread.
#pragma once

#include <QLabel>
#include <QTableView>
#include <QWidget>
#include <iterator>
#include <vector>

#include "app/debug/DebugEnvironment.h"
#include "app/debug/DebugTextTableModel.h"
#include "app/debug/model/DALClientRows.h"

namespace sorven::debugwindow {

class DebugDALModel : public DebugTextTableModel {
    Q_OBJECT

public:
    // The column identifiers are the titles too.
    explicit DebugDALModel(QObject* parent = nullptr)
        : DebugTextTableModel({std::begin(dalColumns), std::end(dalColumns)}, parent) {}

    void setClients(std::vector<DALClientRow> clients);
    const std::vector<DALClientRow>& clients() const { return clients_; }

protected:
    std::size_t rows() const override { return clients_.size(); }
    std::optional<std::string> cellText(std::size_t row, std::size_t column) const override {
        return dalCellText(clients_[row], row, columns()[column]);
    }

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
