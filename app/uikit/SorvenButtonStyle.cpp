/*
 * Paints push buttons itself and leaves other controls to the proxied style. apply() gives a
 * button one of two shared style objects, and at paint time that object's flag picks the base
 * colour in fill(). The title's text, colour and metrics come from the style option, so one object
 * can serve many buttons.
 */
#include "app/uikit/SorvenButtonStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

#include "app/model/uikit/ColorBlend.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

SorvenButtonStyle::SorvenButtonStyle(bool isPrimary) : isPrimary_(isPrimary) {}

SorvenButtonStyle* SorvenButtonStyle::shared(bool isPrimary) {
    // Widgets do not own their style; these live as long as the process.
    static auto* primary = new SorvenButtonStyle(true);
    static auto* secondary = new SorvenButtonStyle(false);
    return isPrimary ? primary : secondary;
}

void SorvenButtonStyle::apply(QPushButton* button, bool isPrimary) {
    button->setStyle(shared(isPrimary));
    button->setFixedSize(width, height);
    QFont font = button->font();
    font.setPixelSize(style::button.pixelSize);
    font.setWeight(QFont::Normal);
    button->setFont(font);
}

Color SorvenButtonStyle::fill(bool pressed) const {
    const Color& base = isPrimary_ ? Palette::brand1() : Palette::secondaryButtonBackground();
    return pressed ? blendedWithBlack(base, 0.2) : base;
}

void SorvenButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // The cast also yields null for an option of another type, which then goes to the base style.
    if (element != CE_PushButton || !button) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // State_On counts as well, so a checked button keeps the darker plate after the mouse is
    // released.
    const bool pressed = button->state & (State_Sunken | State_On);
    const QRectF plate = QRectF(button->rect);
    QPainterPath path;
    path.addRoundedRect(plate, style::button.cornerRadius, style::button.cornerRadius);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, toQColor(fill(pressed)));
    // At the fixed width this leaves 132 - 2 * 22 = 88 for the title; a longer one is elided.
    const QRect textRect = button->rect.adjusted(horizontalInset, 0, -horizontalInset, 0);
    painter->setPen(button->palette.color(QPalette::WindowText));
    painter->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                      button->fontMetrics.elidedText(button->text, Qt::ElideRight, textRect.width()));
    painter->restore();
}

QSize SorvenButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                          const QWidget* widget) const {
    // The same size apply() fixes, whatever the title's length.
    if (type == CT_PushButton) return {width, height};
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

}  // namespace sorven
