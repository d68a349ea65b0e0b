/*
 * Shows the drawing and text helpers of the kit, each applied to a small plain widget: a gradient,
 * a shadow, a tinted icon, highlighted text and a field that reports its focus. Each builder makes
 * one sample, and extensionsSection places them in a three-column grid with a line about the clock
 * format below. All but the focus field are static once built. That field feeds a label through a
 * subscription, which has to outlive the builder and stop with the label.
 */
#include <QGridLayout>
#include <QLabel>
#include <QTextEdit>

#include "app/model/uikit/ClockFormat.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomView.h"
#include "app/uikit/GradientLayer.h"
#include "app/uikit/ImageTint.h"
#include "app/uikit/KitIcons.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/TextFieldFocusAware.h"
#include "app/uikit/TextHighlight.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/ViewPlacement.h"
#include "tools/sorven-uikit-gallery/GallerySection.h"

namespace sorven::gallery {
namespace {

QWidget* gradient() {
    auto* view = named(new QWidget, "gallery.gradient");
    view->setFixedSize(150, 40);
    // The rectangle repeats the fixed size of 150 by 40, so change both together. The points 0,
    // 0.5 and 1, 0.5 are fractions of it and run the colours from left to right at mid height.
    addGradient(view, {Palette::brand1(), Palette::brand3()}, {0, 1}, QRectF(0, 0, 150, 40), {0, 0.5}, {1, 0.5});
    return view;
}

QWidget* shadowed() {
    auto* holder = new QWidget;
    holder->setFixedSize(150, 56);
    auto* card = named(make<CustomView>(), "gallery.shadow");
    card->setBackgroundColor(Palette::background2());
    card->setCornerRadius(6);
    card->applyStyle();
    // 110 by 36 inside 150 by 56 leaves 20 at each side and 10 above and below. The shadow falls
    // outside the card and needs that room, because a child is clipped to its parent.
    card->resize(110, 36);
    addSubviewCentered(card, holder);
    addShadow(card, Color(0, 0, 0, 0.9), 14, QPointF(0, 3));
    return holder;
}

QWidget* tintedIcon() {
    auto* label = named(new QLabel, "gallery.tinted");
    // The tint works on a QImage, so the icon is rendered at 32 by 32, converted, tinted and
    // turned back into a pixmap for the label.
    const QImage icon = kitIcon("Icon-Toast-Camera").pixmap(32, 32).toImage();
    label->setPixmap(QPixmap::fromImage(tinted(icon, Palette::warning())));
    label->setFixedSize(40, 40);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget* highlightedLog() {
    auto* edit = named(new QTextEdit, "gallery.highlight");
    edit->setReadOnly(true);
    edit->setLineWrapMode(QTextEdit::NoWrap);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The text comes before any highlighting, because setting it again would discard the formats.
    edit->setPlainText("Date: 2026-12-14\nRequest: GET user\nStatus code: 200\n================================");
    // Starts from the editor's own font, so only the weight changes and not the family or size.
    QFont bold = edit->font();
    bold.setBold(true);
    for (const char* label : {"Date:", "Request:", "Status code:"}) {
        // Each label is passed twice, once for the font and once for the colour.
        highlight(edit->document(), label, bold);
        highlight(edit->document(), label, QColor(Qt::green));
    }
    // Searches for a run of 32 equals signs, so this count and the length of the rule in the text
    // belong together.
    highlight(edit->document(), QString(32, u'='), QColor(Qt::red));
    edit->setFixedSize(340, 84);
    return edit;
}

QWidget* focusField() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* field = named(make<TextFieldFocusAware>(), "gallery.field");
    field->setPlaceholderText("Focus-aware field");
    field->setFixedWidth(200);
    // Matches what the sink writes for false, so the label is right before the first focus change.
    auto* state = new QLabel("Not editing");
    column->addWidget(field);
    column->addWidget(state);
    // The subscription ends when the label goes.
    auto subscription = std::make_shared<Cancellable>(field->isFirstResponderSubject().sink(
        [state](bool editing) { state->setText(editing ? "Editing" : "Not editing"); }));
    // The lambda's copy of the shared pointer keeps the subscription alive after this function
    // returns. Cancelling it when the label is destroyed stops the sink from writing to a deleted
    // widget.
    QObject::connect(state, &QObject::destroyed, [subscription] { subscription->cancel(); });
    return box;
}

}  // namespace

QWidget* extensionsSection() {
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setSpacing(10);
    grid->addWidget(gradient(), 0, 0);
    grid->addWidget(shadowed(), 0, 1);
    grid->addWidget(tintedIcon(), 0, 2);
    grid->addWidget(highlightedLog(), 1, 0, 1, 3);
    grid->addWidget(focusField(), 2, 0, 1, 2);
    // The format is asked for once, so the line doesn't follow a later change of the setting.
    auto* clock = new QLabel(QString("24-hour clock here: %1").arg(uses24HourClock("") ? "yes" : "no"));
    grid->addWidget(clock, 3, 0, 1, 3);
    return sectionPanel("Extensions", body);
}

}  // namespace sorven::gallery
