/*
 * Shows the hintable button in each of its looks, then the tooltip bubble with its triangle on
 * each of the four sides. hintable() makes a plain button, hintableSection() changes one property
 * on each copy, and caption() puts a label beneath it. The last button is live: it has texts, a
 * position and a container for its tooltip, so a real pointer can bring it up. The bubbles in the
 * lower rows are built directly and need no pointer.
 */
#include <QCoreApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/HintableButton.h"
#include "app/uikit/KitIcons.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/TooltipView.h"
#include "tools/sorven-uikit-gallery/GallerySection.h"

namespace sorven::gallery {
namespace {

// Returns the button at rest and with a fixed size, so copies in the row differ only by icon and
// by what the caller sets afterwards.
HintableButton* hintable(const char* name, const char* icon) {
    auto* b = named(make<HintableButton>(), name);
    b->setIcon(kitIcon(icon));
    b->setCornerRadius(8);
    b->setFixedSize(40, 40);
    return b;
}

// The control moves into a new box, so the caller adds the box to its layout and keeps the
// control's pointer only for further changes. Centring leaves the control at its own width when
// the text is wider.
QWidget* caption(QWidget* control, const QString& text) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(control, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    return box;
}

// A bubble as TooltipHelper would place it, standing still for the picture.
QWidget* staticTooltip(const char* name, TooltipPosition side, const QString& title,
                       const std::optional<QString>& description, const std::optional<QString>& shortcut) {
    auto* view = named(make<TooltipView>(), name);
    view->configureTriangle(side);
    // The colour is the same for each bubble, so they differ only in side and texts.
    view->configure(title, description, shortcut, Palette::brand2());
    return view;
}

}  // namespace

QWidget* hintableSection(QWidget* tooltipContainer) {
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setSpacing(12);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(caption(hintable("gallery.hintable.idle", "Icon-Toast-Grid"), "Idle"));
    auto* hovered = hintable("gallery.hintable.hovered", "Icon-Canvas-Blur");
    // The event can live on the stack because sendEvent delivers it before returning. It goes to
    // the button's inner background, where the pointer would enter, at a point just inside the
    // corner.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(hovered->buttonBackground(), &enter);  // no container: no tooltip
    row->addWidget(caption(hovered, "Hovered"));
    auto* selected = hintable("gallery.hintable.selected", "Icon-Toast-View");
    selected->setSelected(true);
    row->addWidget(caption(selected, "Selected"));
    auto* disabled = hintable("gallery.hintable.disabled", "Icon-Toast-Image");
    disabled->setEnabled(false);
    row->addWidget(caption(disabled, "Disabled"));
    auto* dotted = hintable("gallery.hintable.dotted", "Icon-Toast-Camera");
    dotted->setDotted(true);
    row->addWidget(caption(dotted, "Dotted"));
    // The live one: hovering it shows its tooltip above it.
    auto* live = hintable("gallery.hintable.live", "Icon-Toast-Floating");
    // The highlight colour is set on this button alone; the others keep their default.
    live->setHighlightColor(Palette::brand1());
    live->setTooltipTitle("Floating mode");
    live->setTooltipDescription(QString("Keep the window above the others"));
    live->setTooltipShortcut(QString("Ctrl+Shift+F"));
    // The side is given as a string here, while the static bubbles below take a TooltipPosition
    // value.
    live->setTooltipPosition("top");
    live->setTooltipDistance(6);
    // Without a container the button would show no tooltip, as with the hovered one above. The
    // bubble is hosted there instead of inside the row.
    live->setHintSuperview(tooltipContainer);
    row->addWidget(caption(live, "Hover me"));
    row->addStretch(1);
    // Room above the live button for its tooltip.
    grid->setRowMinimumHeight(0, 64);
    // The buttons start in row 1 because row 0 is kept empty. They span both columns, so the row's
    // width isn't forced into one of the two bubble columns below.
    grid->addLayout(row, 1, 0, 1, 2);

    // The four bubbles also vary their content: a title alone, a title with a shortcut twice, and
    // a title with a description.
    grid->addWidget(staticTooltip("gallery.tooltip.top", TooltipPosition::top, "Guides", std::nullopt, std::nullopt), 2,
                    0, Qt::AlignCenter);
    grid->addWidget(
        staticTooltip("gallery.tooltip.bottom", TooltipPosition::bottom, "Blur", std::nullopt, QString("Ctrl+B")), 2, 1,
        Qt::AlignCenter);
    grid->addWidget(staticTooltip("gallery.tooltip.left", TooltipPosition::left, "Filters",
                                  QString("Add a camera to enable"), std::nullopt),
                    3, 0, Qt::AlignCenter);
    grid->addWidget(
        staticTooltip("gallery.tooltip.right", TooltipPosition::right, "Record", std::nullopt, QString("Ctrl+R")), 3, 1,
        Qt::AlignCenter);
    return sectionPanel("Hintable buttons and tooltips", body);
}

}  // namespace sorven::gallery
