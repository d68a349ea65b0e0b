/*
 * Gives a file dialog the style's size, capped by the screen's available area, then shares out the
 * width of its detailed list among the columns.
 */
#include "app/uikit/FileDialogLayout.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

#include "app/uikit/style/QtStyle.h"

namespace sorven {

void layOutFileDialog(QFileDialog& dialog) {
    QSize size = style::toQSize(style::fileDialog.size);
    if (const QScreen* screen = dialog.screen()) size = size.boundedTo(screen->availableSize());
    dialog.resize(size);
    // The detailed list's view, by the name the toolkit gives it.
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    // With no such view, only the size is set.
    if (!list) return;
    QHeaderView* header = list->header();
    // Left on, this would stretch the last column too, taking width from column 0.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

}  // namespace sorven
