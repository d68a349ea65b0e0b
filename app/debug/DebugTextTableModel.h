// A read-only table of texts under fixed column titles, for the debug
// pages whose rows are rebuilt as a whole. Subclasses give the row count
// and each cell's text; a cell without text shows nothing. GUI thread.
#pragma once

#include <QAbstractTableModel>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorven::debugwindow {

class DebugTextTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit DebugTextTableModel(std::vector<std::string_view> columns, QObject* parent = nullptr)
        : QAbstractTableModel(parent), columns_(std::move(columns)) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    const std::vector<std::string_view>& columns() const { return columns_; }
    virtual std::size_t rows() const = 0;
    virtual std::optional<std::string> cellText(std::size_t row, std::size_t column) const = 0;

private:
    std::vector<std::string_view> columns_;
};

}  // namespace sorven::debugwindow
