/*
 * Lays out one project card and turns a double click or a menu choice into calls on its delegates.
 * The constructor takes over the model's texts and path, setupView builds the widgets from them,
 * and the request methods later name the project by that same path. The delegates are plain
 * pointers owned elsewhere, so they must live as long as the item can send requests.
 */
#include "app/library/view/LibraryProjectItem.h"

#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/library/view/LibraryItemText.h"
#include "app/uikit/BorderlessMenu.h"
#include "app/uikit/Card.h"
#include "app/uikit/DateSizeLabel.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/OneLineLabel.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven::library {

// The model's id is used as the file path, so it must name the package on disk. The model itself
// is not kept: a changed title or date needs a new item.
LibraryProjectItem::LibraryProjectItem(const LibraryCollectionViewProjectModel& model,
                                       std::shared_ptr<LibraryItemState> state,
                                       std::vector<LibraryItemDelegate*> delegates, QWidget* parent)
    : QWidget(parent),
      filePath_(model.id),
      dateLabel_(model.dateLabel),
      sizeLabel_(model.fileSizeLabel),
      title_(model.titleLabel),
      state_(std::move(state)),
      delegates_(std::move(delegates)) {}

void LibraryProjectItem::setupView() {
    setObjectName(QString::fromStdString(filePath_));
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(style::toQMargins(style::flush));
    row->setSpacing(style::libraryProjectItem.spacing);

    auto* icon = new QLabel(content);
    const QSize iconSize = style::toQSize(style::libraryProjectItem.iconSize);
    // QIcon may return a pixmap smaller than asked for; the fixed size keeps the texts in the same
    // place all the same.
    icon->setFixedSize(iconSize);
    // The desktop draws packages as the folders they are.
    icon->setPixmap(QFileIconProvider().icon(QFileIconProvider::Folder).pixmap(iconSize));
    row->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(style::libraryProjectItem.textSpacing);
    auto* title = itemTitleLabel(content);
    title->setText(QString::fromStdString(title_));
    texts->addWidget(title);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(style::libraryProjectItem.captionSpacing);
    // The stretch of 1 against the menu's 0 gives the label the spare width and pushes the menu to
    // the right edge.
    caption->addWidget(make<DateSizeLabel>(dateLabel_, sizeLabel_), 1, Qt::AlignTop);
    // The three callbacks have the same shape, so swapping two of them would still compile: the
    // order is delete, rename, show in folder.
    caption->addWidget(
        itemMenu([this] { deleteRequested(); }, [this] { renameRequested(); }, [this] { showInFolderRequested(); }), 0,
        Qt::AlignTop);
    texts->addLayout(caption);
    row->addLayout(texts, 1);

    card_ = make<Card>(CardSize::small, content, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::flush));
    layout->addWidget(card_);
    // Takes the card's size as it is now; the item would not follow a card resized later.
    setFixedSize(card_->size());
}

void LibraryProjectItem::mouseDoubleClickEvent(QMouseEvent* event) {
    // QWidget's own handler ignores the press, so a double click with another button travels on to
    // the parent widget.
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    for (auto* delegate : delegates_) delegate->openFile(filePath_);
}

// A delegate must not destroy this item inside the call, because the loop is still walking its
// delegates_.
void LibraryProjectItem::deleteRequested() {
    for (auto* delegate : delegates_) delegate->deleteItem(filePath_);
}

void LibraryProjectItem::renameRequested() {
    // Rename is the one request that also passes the title and the shared state_. title_ stays as
    // the model gave it, whatever the delegate does.
    for (auto* delegate : delegates_) delegate->renameItem(title_, filePath_, state_);
}

void LibraryProjectItem::showInFolderRequested() {
    for (auto* delegate : delegates_) delegate->showInFinder(filePath_);
}

}  // namespace sorven::library
