/*
 * Shows the log model in a list whose delegate paints each row in two parts, message and count.
 * Log entries come in through a main-loop subscription and go straight to the model, whose notices
 * redraw the list. Making another row current copies its text.
 */
#include "app/debug/DebugLogPage.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/debug/DebugPage.h"
#include "kit/core/diagnostics/Clipboard.h"

namespace sorven::debugwindow {

namespace {

// The message on the left, its count right-aligned in a column of its own.
class LogRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString count = QString::number(index.data(DebugLogModel::countRole).toLongLong());
        // Six digits plus 8 pixels, the same for each row so the counts line up. In a row 300 wide
        // at x 0 with a countWidth of 50, the message spans 0 to 249 and the count 250 to 295.
        const int countWidth = option.fontMetrics.horizontalAdvance("000000") + 8;
        QStyleOptionViewItem text = option;
        text.rect.setRight(option.rect.right() - countWidth);
        QStyledItemDelegate::paint(painter, text, index);
        // The view uses one painter for its rows, so the changed pen must not leak into the next
        // one.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(option.rect.adjusted(option.rect.width() - countWidth, 0, -4, 0),
                          Qt::AlignRight | Qt::AlignVCenter, count);
        painter->restore();
    }
};

}  // namespace

DebugLogPage::DebugLogPage(DebugEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {}

void DebugLogPage::setupView() {
    auto* layout = new QVBoxLayout(this);
    tableView = new QListView(this);
    tableView->setObjectName("logsTableView");
    tableView->setModel(&model_);
    tableView->setItemDelegate(new LogRowDelegate(tableView));
    tableView->setUniformItemSizes(true);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(tableView);
    // Connected after setModel, because that call gives the view a new selection model and a
    // connection to an earlier one would hear nothing.
    connect(tableView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { copyRow(current); });

    cancellables_.insert(
        sinkOnMain(environment_.logs, *environment_.main, this,
                   [](DebugLogPage& page, const Log::Entry& entry) { page.model_.add(entry.message); }));
}

void DebugLogPage::copyRow(const QModelIndex& index) {
    // The current index becomes invalid when the list has no current row; the clipboard then keeps
    // what it had.
    if (!index.isValid()) return;
    auto clipboard = Clipboard::general();
    if (!clipboard) return;
    clipboard->clearContents();
    clipboard->setString(index.data(Qt::DisplayRole).toString().toStdString());
}

}  // namespace sorven::debugwindow
