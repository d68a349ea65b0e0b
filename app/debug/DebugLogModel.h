// The "Logs" page's rows over a DebugLogList: newest first, a repeated
// message counting up in place (row 0 changes) and a new one inserted at
// row 0, the oldest removed once the list is full. The message text is the
// display role; its count is `countRole`. GUI thread.
#pragma once

#include <QAbstractListModel>
#include <string>

#include "app/debug/model/DebugLogList.h"

namespace sorven::debugwindow {

class DebugLogModel : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int countRole = Qt::UserRole + 1;

    explicit DebugLogModel(std::size_t capacity = DebugLogList::defaultCapacity, QObject* parent = nullptr)
        : QAbstractListModel(parent), logs_(capacity) {}

    void add(std::string message);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    DebugLogList logs_;
};

}  // namespace sorven::debugwindow
