/*
 * Turns each change of the log list into the matching Qt model notice, so an attached view follows
 * without a full reset.
 */
#include "app/debug/DebugLogModel.h"

namespace sorven::debugwindow {

void DebugLogModel::add(std::string message) {
    if (logs_.repeats(message)) {
        logs_.add(std::move(message));
        emit dataChanged(index(0), index(0), {Qt::DisplayRole, countRole});
        return;
    }
    // Dropping the oldest row first gives Qt two separate notices, each with a row count that is
    // right when it ends. With 3 rows at a capacity of 3, row 2 is removed, then the new message
    // enters at row 0.
    if (logs_.isFull()) {
        const int last = static_cast<int>(logs_.size()) - 1;
        beginRemoveRows({}, last, last);
        logs_.dropOldest();
        endRemoveRows();
    }
    beginInsertRows({}, 0, 0);
    logs_.add(std::move(message));
    endInsertRows();
}

int DebugLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(logs_.size());
}

QVariant DebugLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& entry = logs_.row(static_cast<std::size_t>(index.row()));
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return QString::fromStdString(entry.log);
    if (role == countRole) return QVariant::fromValue<qlonglong>(entry.count);
    return {};
}

}  // namespace sorven::debugwindow
