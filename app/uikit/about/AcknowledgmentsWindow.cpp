/*
 * Lists the titles on the left and shows the selected one's licence on the right. setupView() adds
 * the rows in the order of titles(), so a row's number is also its index there, and
 * selectionChanged() relies on this to find the licence. Sorting or editing the list widget alone
 * would pair rows with the wrong texts.
 */
#include "app/uikit/about/AcknowledgmentsWindow.h"
#include "app/uikit/WindowCloseKeys.h"
#include "app/uikit/style/QtStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace sorven {

AcknowledgmentsWindow::AcknowledgmentsWindow(Acknowledgements acknowledgements, QWidget* parent)
    : QWidget(parent, Qt::Window), acknowledgements_(std::move(acknowledgements)) {}

void AcknowledgmentsWindow::setupView() {
    setWindowTitle(tr("Acknowledgments"));
    closeWithKeys(this);
    resize(style::toQSize(style::acknowledgmentsWindow.size));

    auto* layout = new QHBoxLayout(this);
    tableView_ = new QListWidget(this);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setFixedWidth(style::acknowledgmentsWindow.titlesWidth);
    for (const std::string& title : acknowledgements_.titles()) tableView_->addItem(QString::fromStdString(title));
    layout->addWidget(tableView_);

    auto* detail = new QVBoxLayout();
    nameLabel_ = new QLabel(this);
    QFont bold = nameLabel_->font();
    bold.setBold(true);
    nameLabel_->setFont(bold);
    detail->addWidget(nameLabel_);
    textView_ = new QPlainTextEdit(this);
    textView_->setReadOnly(true);
    textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    detail->addWidget(textView_, 1);
    // With the list's width fixed, the licence side takes up the rest as the window grows.
    layout->addLayout(detail, 1);

    // Connected before the first row is selected below, or that selection would not fill in the
    // name and licence.
    connect(tableView_, &QListWidget::itemSelectionChanged, this, &AcknowledgmentsWindow::selectionChanged);
    // Opens on the first licence, shown, rather than on a highlighted row
    // whose text is not.
    if (tableView_->count() > 0) tableView_->setCurrentRow(0);
}

void AcknowledgmentsWindow::selectionChanged() {
    const auto selected = tableView_->selectedItems();
    if (selected.isEmpty()) return;
    const int row = tableView_->row(selected.first());
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (row < 0 || static_cast<std::size_t>(row) >= acknowledgements_.count()) return;
    const std::string& title = acknowledgements_.titles()[static_cast<std::size_t>(row)];
    nameLabel_->setText(QString::fromStdString(title));
    textView_->setPlainText(QString::fromStdString(acknowledgements_.licence(title)));
}

}  // namespace sorven
