/*
 * Builds the gallery panel of canvas controls and freezes each one in a chosen state by calling
 * its own handlers during construction, so no real input is needed. canvasControlsSection stacks
 * the grid of expandable controls, the drawer and a bottom row, then hands the finished body to
 * sectionPanel. The helpers return widgets without a parent, and the layouts that take them supply
 * one. A control is configured first and clicked or hovered afterwards, because the handlers work
 * on what the setup put there. tooltipContainer is passed through to the disabled picker alone.
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "app/canvas/AddToSceneView.h"
#include "app/canvas/CanvasIcons.h"
#include "app/canvas/DrawerView.h"
#include "app/canvas/ExpandableConfirm.h"
#include "app/canvas/ExpandableDelete.h"
#include "app/canvas/ExpandablePicker.h"
#include "app/canvas/ExpandableSlider.h"
#include "app/canvas/GlobalMenuView.h"
#include "app/canvas/LensButton.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/MakeView.h"
#include "kit/platform/MainLoop.h"
#include "tools/sorven-uikit-gallery/GallerySection.h"

namespace sorven::gallery {
namespace {

using T = ExpandableButtonType;

// The list arrives by value and is moved into the setup, so the vector isn't copied a second time.
// It must not be empty for a picker that is opened later, since expandables() takes the front
// button.
ExpandablePicker* picker(const char* name, const QString& title, std::vector<T> types) {
    auto* view = named(make<ExpandablePicker>(MainLoop::shared()), name);
    view->setup({.title = title, .types = std::move(types)});
    return view;
}

// value, minValue and maxValue share the unit the formatter expects: the zoom slider pairs scale()
// with 1 to 3, the opacity slider percent() with 0 to 100. A percentage is therefore passed as
// 37.9, not as 0.379.
ExpandableSlider* slider(const char* name, const QString& title, const char* icon, SliderLabelFormatter formatter,
                         double value, double minValue, double maxValue) {
    auto* view = named(make<ExpandableSlider>(MainLoop::shared()), name);
    view->setup({.title = title,
                 .icon = canvasIcon(icon),
                 .labelFormatter = std::move(formatter),
                 .value = value,
                 .minValue = minValue,
                 .maxValue = maxValue});
    return view;
}

// Columns 0 to 2 carry the controls. An opened picker or slider spans columns 1 and 2 because it
// is wider than its closed twin in column 0.
QWidget* expandables(QWidget* tooltipContainer) {
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);

    grid->addWidget(picker("gallery.picker.collapsed", "Speed",
                           {T::autoFramingSpeedSlow, T::autoFramingSpeedMedium, T::autoFramingSpeedFast}),
                    0, 0);
    auto* open = picker("gallery.picker.expanded", "Auto Framing",
                        {T::autoFramingOff, T::autoFramingLeft, T::autoFramingCenter, T::autoFramingRight});
    // A click on the closed picker opens it; the second picks "Center",
    // under the pointer.
    open->expandableButtonClicked(open->buttons().front());
    // Index 2 is "Center" because the list above runs Off 0, Left 1, Center 2, Right 3. Reordering
    // that list changes which button is hovered and picked. buttons() is asked again after the
    // opening click instead of reusing an earlier result.
    open->expandableButtonMouseEntered(open->buttons()[2]);
    open->expandableButtonClicked(open->buttons()[2]);
    grid->addWidget(open, 0, 1, 1, 2);

    grid->addWidget(slider("gallery.slider.collapsed", "Zoom", "Icon-Zoom", SliderLabelFormatter::scale(), 1, 1, 3), 1,
                    0);
    // 37.9 lies between two whole percentages, so the picture also shows how the formatter treats
    // a fraction.
    auto* opened =
        slider("gallery.slider.expanded", "Opacity", "Icon-Opacity", SliderLabelFormatter::percent(), 37.9, 0, 100);
    opened->buttonClicked();
    grid->addWidget(opened, 1, 1, 1, 2);

    grid->addWidget(named(make<ExpandableDelete>(MainLoop::shared()), "gallery.delete.collapsed"), 2, 0);
    auto* asking = named(make<ExpandableDelete>(MainLoop::shared()), "gallery.delete.expanded");
    asking->labelTitle()->setText("Delete");
    asking->buttonClicked();
    grid->addWidget(asking, 2, 1);
    auto* confirm = named(make<ExpandableConfirm>(MainLoop::shared()), "gallery.confirm");
    confirm->labelTitle()->setText("Done");
    // This control is driven by the pointer entering it, while the delete control above is driven
    // by a click.
    confirm->mouseEnteredView();
    grid->addWidget(confirm, 2, 2);

    // Disabled: dimmed, and the pointer on it shows why.
    auto* disabled = picker("gallery.picker.disabled", "Position", {T::maskForeground, T::maskBackground});
    disabled->setTooltipTitle(QStringLiteral("Position"));
    disabled->setTooltipDescription(QStringLiteral("Needs a capable GPU"));
    // The tooltip gets a host from outside this grid, so it isn't confined to the picker's own
    // cell.
    disabled->setHintSuperview(tooltipContainer);
    disabled->setControlEnabled(false);
    grid->addWidget(disabled, 3, 0);
    // Column 3 holds no widget. It takes the spare width, which keeps the other three columns
    // together at the left.
    grid->setColumnStretch(3, 1);
    return body;
}

// The size equals the icon size set in drawer(), so the list shows the swatch unscaled; change
// both together.
QPixmap swatch(const QColor& color) {
    QPixmap pixmap(120, 68);
    pixmap.fill(color);
    return pixmap;
}

QWidget* drawer() {
    auto* view = named(make<DrawerView>(), "gallery.drawer");
    view->setCollectionHeight(95);
    // The view is made the model's parent because setModel does not take ownership.
    auto* model = new QStandardItemModel(view);
    // Colours and titles are paired by index, and the loop below counts to 5. Adding an item means
    // extending both arrays and the loop bound, or the read runs past the end or drops the new
    // item.
    const QColor colors[] = {QColor(0x2E, 0xC4, 0xB6), QColor(0xF5, 0xA5, 0x24), QColor(0x5B, 0x5F, 0xEF),
                             QColor(0xE0, 0x4F, 0x5F), QColor(0x2E, 0xC4, 0xB6)};
    const char* titles[] = {"Studio Phone", "Webcam HD", "Screen 1", "Browser", "Notes"};
    for (int i = 0; i < 5; ++i) model->appendRow(new QStandardItem(QIcon(swatch(colors[i])), titles[i]));
    view->collectionView()->setIconSize(QSize(120, 68));
    // Icon mode lets items be moved and wraps them by default, so the calls below turn both off.
    // The five swatches then stay in one row: 5 x 120 is 600, under the minimum width of 640
    // before spacing.
    view->collectionView()->setViewMode(QListView::IconMode);
    view->collectionView()->setMovement(QListView::Static);
    view->collectionView()->setFlow(QListView::LeftToRight);
    view->collectionView()->setWrapping(false);
    view->collectionView()->setModel(model);
    view->setMinimumWidth(640);
    view->showDrawer();
    return view;
}

QWidget* lenses() {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // One row of the table per picture: resting has both flags off, and the other two turn on one
    // flag each.
    struct Lens {
        const char* name;
        const char* title;
        bool selected;
        bool hovered;
    };
    for (const Lens& lens :
         {Lens{"gallery.lens.resting", "0.5x", false, false}, Lens{"gallery.lens.selected", "1x", true, false},
          Lens{"gallery.lens.hovered", "3x", false, true}}) {
        auto* button = named(make<LensButton>(), lens.name);
        button->setIcon(canvasIcon("Icon-Lens"));
        button->setTitle(QString::fromUtf8(lens.title));
        button->setSelected(lens.selected);
        // Called right after setSelected so that the look is brought in line with the flag before
        // the picture is taken.
        button->updateSelectionAppearance();
        button->setFixedSize(44, 52);
        // The hover goes to the background button inside the lens, not to the lens widget itself.
        if (lens.hovered) hover(button->buttonBackground());
        row->addWidget(button);
    }
    return body;
}

QWidget* menus() {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Adds the menu to the row before returning it, so the caller can still reach a button inside.
    // The row pointer is captured by value, and top alignment keeps a menu at its own height.
    auto panel = [row](const char* name) {
        auto* menu = named(make<GlobalMenuView>(), name);
        menu->setBackgroundColor(Palette::background2());
        menu->setCornerRadius(8);
        menu->setFixedWidth(170);
        row->addWidget(menu, 0, Qt::AlignTop);
        return menu;
    };
    panel("gallery.globalmenu");
    hover(panel("gallery.globalmenu.hovered")->buttonSnapshot());
    row->addStretch(1);
    return body;
}

}  // namespace

QWidget* canvasControlsSection(QWidget* tooltipContainer) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(expandables(tooltipContainer));
    column->addWidget(drawer());

    // This layout has no parent widget yet. Widgets added to it are adopted by the body when
    // addLayout joins it to the column further down.
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(24);
    auto* addToScene = named(make<AddToSceneView>(), "gallery.addtoscene");
    hover(addToScene->buttonImage());
    bottom->addWidget(addToScene, 0, Qt::AlignTop);
    auto* side = new QVBoxLayout;
    side->addWidget(lenses());
    side->addWidget(menus());
    // Pushes the lenses and menus to the top when the add-to-scene view beside them is taller.
    side->addStretch(1);
    bottom->addLayout(side);
    bottom->addStretch(1);
    column->addLayout(bottom);
    column->addStretch(1);
    return sectionPanel("Canvas controls", body);
}

}  // namespace sorven::gallery
