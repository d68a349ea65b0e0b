/*
 * Stacks a click surface behind a column that holds a round backdrop, its icon and the lens name,
 * and keeps their look in step with pointer and selection. Signals from the surface come back to
 * the view's own handlers: hovering changes only the opacity of name and icon, and a click goes on
 * to the delegate. buildContent() has to run before styling, resizing or setting an icon or title,
 * because those use the child widgets unchecked.
 */
#include "app/canvas/LensButton.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {
namespace {

constexpr int backdropSize = 30;
constexpr int lensIconSize = 18;

}  // namespace

LensButton::LensButton(QWidget* parent) : CustomView(parent) {}

void LensButton::buildContent() {
    // The surface under the backdrop and the name takes the pointer and the
    // clicks; they only show.
    buttonBackground_ = make<CustomButton>(this);
    buttonBackground_->setShouldHighlightOnClick(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(style::toQMargins(style::lensButton.margins));
    column->setSpacing(style::lensButton.spacing);
    viewIcon_ = make<CustomView>();
    viewIcon_->setFixedSize(backdropSize, backdropSize);
    viewIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    imageViewIcon_ = new QLabel(viewIcon_);
    // The backdrop has no layout, so the icon is centred by hand: (30 - 18) / 2 leaves 6 pixels on
    // each side.
    imageViewIcon_->setGeometry((backdropSize - lensIconSize) / 2, (backdropSize - lensIconSize) / 2, lensIconSize,
                                lensIconSize);
    column->addWidget(viewIcon_, 0, Qt::AlignHCenter);
    labelTitle_ = new QLabel;
    labelTitle_->setAlignment(Qt::AlignCenter);
    labelTitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = labelTitle_->font();
    font.setPixelSize(style::lensButton.titlePixelSize);
    labelTitle_->setFont(font);
    QPalette text = labelTitle_->palette();
    text.setColor(QPalette::WindowText, toQColor(Palette::foreground1()));
    labelTitle_->setPalette(text);
    column->addWidget(labelTitle_);

    connect(buttonBackground_, &QAbstractButton::clicked, this, [this] { buttonClicked(); });
    connect(buttonBackground_, &CustomButton::mouseEntered, this, [this] { mouseEnteredButton(); });
    connect(buttonBackground_, &CustomButton::mouseExited, this, [this] { mouseExitedButton(); });
}

void LensButton::setupView() {
    CustomView::setupView();
    // Half the height, 15 for the fixed 30, turns the square backdrop into a circle.
    viewIcon_->setCornerRadius(viewIcon_->height() / 2.0);
    viewIcon_->applyStyle();
    setContentAlpha(restingAlpha);
}

void LensButton::resizeEvent(QResizeEvent* event) {
    CustomView::resizeEvent(event);
    // The surface is not in the column, so nothing else stretches it over the whole button.
    // Lowering it keeps it from covering the icon and name.
    buttonBackground_->setGeometry(rect());
    buttonBackground_->lower();
}

void LensButton::setIcon(const QIcon& icon) {
    icon_ = icon;
    imageViewIcon_->setPixmap(icon.pixmap(lensIconSize, lensIconSize));
}

void LensButton::setTitle(std::optional<QString> title) {
    title_ = std::move(title);
    // Without a title the label and the accessible name keep their previous text.
    if (!title_) return;
    labelTitle_->setText(*title_);
    // The surface that takes the clicks is what a screen reader (or a
    // test) finds; it answers to the lens name it shows.
    buttonBackground_->setAccessibleName(*title_);
}

void LensButton::setContentAlpha(double alpha) {
    setViewAlpha(labelTitle_, alpha);
    setViewAlpha(imageViewIcon_, alpha);
}

void LensButton::updateSelectionAppearance() {
    // Zero alpha hides the backdrop of an unselected lens.
    viewIcon_->setBackgroundColor(isSelected_ ? Palette::brand2() : Color(0.0, 0.0, 0.0, 0.0));
    viewIcon_->applyStyle();
    setContentAlpha(isSelected_ ? 1.0 : restingAlpha);
}

void LensButton::mouseEnteredButton() {
    if (isMousingOver_ || isSelected_) return;
    isMousingOver_ = true;
    setContentAlpha(1.0);
}

void LensButton::mouseExitedButton() {
    // Cleared even for a selected lens. A flag left set would make the next mouseEnteredButton()
    // after deselection return early, and the content would stay dim.
    isMousingOver_ = false;
    if (isSelected_) return;
    setContentAlpha(restingAlpha);
}

void LensButton::buttonClicked() {
    // The locked pointer keeps the delegate alive during the call; with none set, or one already
    // gone, the click does nothing.
    if (auto delegate = delegate_.lock()) delegate->lensClicked(this);
}

}  // namespace sorven
