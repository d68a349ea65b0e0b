/*
 * Lays out a notice as icon, two lines of text and icon, and runs its timed dismissal. A show call
 * cancels the waiting timer, fills the labels, hides the absent parts and resizes the view. Given
 * a duration, it then starts a one-shot timer on the executor; the timer starts the fade, and the
 * end of the fade runs onDismiss.
 */
#include "app/uikit/ToastView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <chrono>

#include "app/model/uikit/Palette.h"
#include "app/model/uikit/Toast.h"
#include "app/uikit/KitIcons.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {
namespace {

constexpr int toastIconSize = 20;

void showText(QLabel* label, const std::optional<QString>& text) {
    label->setText(text.value_or(QString()));
    // Visibility goes by presence, not by content: an empty string that is present still keeps its
    // line.
    label->setVisible(text.has_value());
}

void showImage(QLabel* view, const QIcon& icon) {
    view->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(toastIconSize, toastIconSize));
    view->setVisible(!icon.isNull());
}

}  // namespace

ToastView::ToastView(Executor& executor, QWidget* parent) : CustomView(parent), executor_(executor) {}

void ToastView::buildContent() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(style::toQMargins(style::toast.margins));
    row->setSpacing(style::toast.spacing);
    imageViewLeft_ = new QLabel(this);
    imageViewRight_ = new QLabel(this);
    for (QLabel* image : {imageViewLeft_, imageViewRight_}) image->setFixedSize(toastIconSize, toastIconSize);
    labelTitle_ = new QLabel(this);
    labelSubtitle_ = new QLabel(this);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(style::toast.lineSpacing);
    lines->addWidget(labelTitle_);
    lines->addWidget(labelSubtitle_);
    row->addWidget(imageViewLeft_);
    row->addLayout(lines, 1);
    row->addWidget(imageViewRight_);
    // Ties the toast to its layout's size hint, so its size follows the parts as they come and go.
    row->setSizeConstraint(QLayout::SetFixedSize);

    QFont titleFont = labelTitle_->font();
    titleFont.setWeight(QFont::DemiBold);
    labelTitle_->setFont(titleFont);
    auto color = [](QLabel* label, const Color& c) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, toQColor(c));
        label->setPalette(palette);
    };
    color(labelTitle_, Palette::foreground1());
    color(labelSubtitle_, Palette::foreground2());
    setBackgroundColor(Palette::background2());
    setCornerRadius(style::toast.cornerRadius);
}

void ToastView::show(const std::optional<QString>& title, const std::optional<QString>& subtitle,
                     const QIcon& leftImage, const QIcon& rightImage, std::optional<double> duration,
                     std::function<void()> onDismiss) {
    // Has to come before the early return below, or a toast shown without a duration would still
    // be dismissed by an earlier call's timer.
    dismissiveToastTimer_.cancel();
    showText(labelTitle_, title);
    showText(labelSubtitle_, subtitle);
    showImage(imageViewLeft_, leftImage);
    showImage(imageViewRight_, rightImage);
    adjustSize();
    if (!duration) return;

    // Timer and fade callbacks hold a QPointer, which turns null when the view is destroyed, and
    // their own copies of onDismiss, so neither relies on the view being alive.
    QPointer<ToastView> weak(this);
    const auto delay = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(*duration));
    dismissiveToastTimer_ = Timer::oneShot(executor_, delay, [weak, onDismiss = std::move(onDismiss)] {
        if (!weak) return;
        animateAlpha(weak, 0, fadeSeconds, FadeOptions{.removeWhenDone = true}, [weak, onDismiss] {
            // A view destroyed during its fade is gone for its owner already.
            if (weak && onDismiss) onDismiss();
        });
    });
}

void ToastView::show(const Toast& toast, const QIcon& rightImage, std::optional<double> duration,
                     std::function<void()> onDismiss) {
    const auto name = toast.imageName();
    // Without an image name the null icon hides the left image, and nullopt hides the subtitle.
    show(QString::fromStdString(toast.title()), std::nullopt, name ? kitIcon(QString::fromStdString(*name)) : QIcon(),
         rightImage, duration, std::move(onDismiss));
}

}  // namespace sorven
