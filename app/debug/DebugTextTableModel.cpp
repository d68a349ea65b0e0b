/*
 * Answers Qt's table queries from the fixed column titles and the subclass's rows() and
 * cellText(). Ranges are checked in data, so the cellText calls made here get a row and column
 * that exist.
 */
#include "app/debug/DebugTextTableModel.h"

namespace sorven::debugwindow {

int DebugTextTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows());
}

int DebugTextTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DebugTextTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const auto text = cellText(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(index.column()));
    return text ? QVariant(QString::fromStdString(*text)) : QVariant();
}

QVariant DebugTextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    // A string_view need not end in a zero byte, so its length is passed along with its pointer.
    const auto name = columns_[static_cast<std::size_t>(section)];
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace sorven::debugwindow
