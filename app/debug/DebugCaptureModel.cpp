#include "app/debug/DebugCaptureModel.h"

#include <iterator>

namespace sorven::debugwindow {

void DebugCaptureModel::setRows(std::vector<CaptureSessionRow> rows) {
    beginResetModel();
    texts_.clear();
    texts_.reserve(rows.size());
    // Read once per refresh: a session's state may change between the
    // view's calls, and a row must not mix two moments.
    for (const auto& row : rows) texts_.push_back(captureRowTexts(row));
    endResetModel();
}

int DebugCaptureModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(texts_.size());
}

int DebugCaptureModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(std::size(captureColumns));
}

QVariant DebugCaptureModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    return QString::fromStdString(
        texts_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())]);
}

QVariant DebugCaptureModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    const auto name = captureColumns[section];
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace sorven::debugwindow
