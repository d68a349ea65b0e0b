/*
 * Makes the title, menu and rounded picture from which item cards are put together. The functions
 * are independent and keep no state between calls. The title label comes back without text, which
 * the caller sets later.
 */
#include "app/library/view/LibraryItemText.h"

#include <QPainter>
#include <QPainterPath>

#include "app/model/uikit/Palette.h"
#include "app/uikit/BorderlessMenu.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/OneLineLabel.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven::library {

OneLineLabel* itemTitleLabel(QWidget* parent) {
    auto* title = new OneLineLabel(parent);
    title->setObjectName("title");
    QFont font = title->font();
    font.setPixelSize(style::libraryItem.titlePixelSize);
    title->setFont(font);
    title->setTextColor(toQColor(Palette::foreground1()));
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return title;
}

BorderlessMenu* itemMenu(std::function<void()> deleteItem, std::function<void()> rename,
                         std::function<void()> showInFolder) {
    return make<BorderlessMenu>(std::vector<BorderlessMenu::Config>{
        {"Delete", std::move(deleteItem)}, {"Rename", std::move(rename)}, {"Show in Folder", std::move(showInFolder)}});
}

// Scales the picture until it covers the frame and centres it, so that the excess is cut evenly. A
// 400x200 picture in a 200x120 frame becomes 240x120 and is drawn at x = (200 - 240) / 2 = -20,
// losing 20 pixels on the left and on the right.
QPixmap roundedThumbnail(const QImage& picture, QSize size) {
    if (size.isEmpty()) return {};
    QPixmap result(size);
    // A new pixmap's content is undefined, and the corners outside the clip are never painted, so
    // they need this fill to be see-through.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), style::libraryItem.pictureCornerRadius,
                        style::libraryItem.pictureCornerRadius);
    painter.setClipPath(clip);
    const QSize filled = picture.size().scaled(size, Qt::KeepAspectRatioByExpanding);
    const QRect target((size.width() - filled.width()) / 2, (size.height() - filled.height()) / 2, filled.width(),
                       filled.height());
    painter.drawImage(target, picture);
    return result;
}

}  // namespace sorven::library
