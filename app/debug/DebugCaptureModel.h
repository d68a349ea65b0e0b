// The "Capture" page's table: "ID", "Type", "Running", "Detecting Faces"
// and "Masking Person" for each capture session and each phone's vision
// manager, rebuilt as a whole on each refresh. GUI thread.
#pragma once

#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "app/debug/model/CaptureSessionRows.h"

namespace sorven::debugwindow {

class DebugCaptureModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(std::vector<CaptureSessionRow> rows);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<std::vector<std::string>> texts_;
};

}  // namespace sorven::debugwindow
