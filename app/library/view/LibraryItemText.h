// The parts the library's item cards share: the one-line title in 14 points,
// the item menu ("Delete", "Rename", "Show in Folder") and the thumbnail
// filled into its frame with rounded corners.
//
// GUI thread only.
#pragma once

#include <QImage>
#include <QPixmap>
#include <functional>

class QWidget;

namespace sorven {
class BorderlessMenu;
class OneLineLabel;
}  // namespace sorven

namespace sorven::library {

OneLineLabel* itemTitleLabel(QWidget* parent);
BorderlessMenu* itemMenu(std::function<void()> deleteItem, std::function<void()> rename,
                         std::function<void()> showInFolder);
// The picture scaled to fill `size` (cut at the long sides), corners of 4.
QPixmap roundedThumbnail(const QImage& picture, QSize size);

}  // namespace sorven::library
