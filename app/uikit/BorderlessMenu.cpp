#include "app/uikit/BorderlessMenu.h"

#include <QPainter>

#include "app/uikit/NamedImage.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

BorderlessMenu::BorderlessMenu(std::vector<Config> config, QWidget* parent)
    : QToolButton(parent), config_(std::move(config)) {}

void BorderlessMenu::setupView() {
    setFixedSize(style::borderlessMenu.size, style::borderlessMenu.size);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    setIcon(namedIcon("Icon-Ellipsis-Vertical-With-Margin"));
    // Three dots to the eye; what they open to assistive technology.
    setAccessibleName(QStringLiteral("More Actions"));
    menu_ = new QMenu(this);
    for (std::size_t index = 0; index < config_.size(); ++index) {
        QAction* action = menu_->addAction(QString::fromStdString(config_[index].label));
        // The index, not the label, names the entry: labels may repeat.
        connect(action, &QAction::triggered, this, [this, index] {
            if (config_[index].action) config_[index].action();
        });
    }
    setMenu(menu_);
}

void BorderlessMenu::paintEvent(QPaintEvent*) {
    // Drawn here rather than by the style, which would add a frame and the
    // menu arrow.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!icon().isNull()) {
        icon().paint(&painter, rect(), Qt::AlignCenter);
        return;
    }
    // Without the shipped picture: three dots down the middle, with a margin.
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::WindowText));
    const QPointF centre = QRectF(rect()).center();
    for (int i = -1; i <= 1; ++i) painter.drawEllipse(QPointF(centre.x(), centre.y() + i * 4.5), 1.5, 1.5);
}

}  // namespace sorven
