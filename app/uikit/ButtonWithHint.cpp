/*
 * Pairs an icon button with a one-line label and changes both on hover. setupView builds the two
 * children and puts the hover tracker on the whole widget, so the label's area counts as well as
 * the icon's. From then on the tracker's callback picks the icon through shownImageName() and
 * shows or hides the label, while a click goes from the button's clicked signal to the stored
 * function.
 */
#include "app/uikit/ButtonWithHint.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/model/uikit/Palette.h"
#include "app/uikit/NamedImage.h"
#include "app/uikit/OneLineLabel.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

namespace {

// The icon fitted into 18 x 18 at its leading edge, faded rather than greyed
// when disabled.
class HintIconButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(isEnabled() ? 1.0 : 0.5);
        const QSize available = size();
        const QList<QSize> sizes = icon().availableSizes();
        // An icon that reports no sizes gets the whole button. Otherwise its first size is scaled
        // with its proportions kept: 36 x 24 in 18 x 18 becomes 18 x 12, drawn 3 down from the
        // top.
        QSize natural = sizes.isEmpty() ? available : sizes.first();
        natural.scale(available, Qt::KeepAspectRatio);
        const QRect target(QPoint(0, (available.height() - natural.height()) / 2), natural);
        icon().paint(&painter, target, Qt::AlignCenter, QIcon::Normal);
    }
};

}  // namespace

ButtonWithHint::ButtonWithHint(std::function<void()> buttonPressed, std::string imageName, std::string hoveredImageName,
                               std::string hint, bool enabled, QWidget* parent)
    : QWidget(parent),
      buttonPressed_(std::move(buttonPressed)),
      imageName_(std::move(imageName)),
      hoveredImageName_(std::move(hoveredImageName)),
      hintText_(std::move(hint)),
      enabled_(enabled),
      hover_([this](bool hovering) {
          button_->setIcon(namedIcon(shownImageName()));
          hint_->setVisible(hovering);
      }) {}

void ButtonWithHint::setupView() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::flush));
    layout->setSpacing(style::buttonWithHint.spacing);

    button_ = new HintIconButton(this);
    button_->setFixedSize(style::buttonWithHint.buttonSize, style::buttonWithHint.buttonSize);
    button_->setEnabled(enabled_);
    button_->setIcon(namedIcon(imageName_));
    button_->setCursor(Qt::PointingHandCursor);
    connect(button_, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a button made without an action does
        // nothing.
        if (buttonPressed_) buttonPressed_();
    });
    layout->addWidget(button_, 0, Qt::AlignVCenter);

    hint_ = new OneLineLabel(this);
    QFont font = hint_->font();
    font.setPixelSize(style::buttonWithHint.hintPixelSize);
    hint_->setFont(font);
    hint_->setTextColor(toQColor(Palette::brand3()));
    hint_->setText(QString::fromStdString(hintText_));
    hint_->setVisible(false);
    layout->addWidget(hint_, 1, Qt::AlignVCenter);
    // Comes last because the hover callback dereferences button_ and hint_, which are null until
    // here.
    hover_.watch(*this);
}

}  // namespace sorven
