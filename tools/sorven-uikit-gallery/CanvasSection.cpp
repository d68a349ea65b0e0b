/*
 * Shows the guides over a plain picture, a view that reports pointer movement, a scrolling strip
 * and a short list, stacked in one grid column. The pointer view is live: its signals write into a
 * label centred inside it, so moving and dragging can be tried by hand. The other views only need
 * to be built and sized. All four rows are fixed at 320 wide, so they line up.
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QStandardItemModel>

#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomView.h"
#include "app/uikit/GridView.h"
#include "app/uikit/InvertedScrollView.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/TrackableCollectionView.h"
#include "app/uikit/TrackableView.h"
#include "app/uikit/ViewPlacement.h"
#include "tools/sorven-uikit-gallery/GallerySection.h"

namespace sorven::gallery {
namespace {

// A stand-in for the live picture under the guides.
class CanvasPicture : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills the whole widget whatever region the event asks for, so no part is left unpainted.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x24, 0x3B, 0x55)); }
};

// Twelve cells of 56 make 672, plus 8 of margins and the spacing, so the strip is far wider than
// the 320 view and has something to scroll. Its height is 32 + 4 + 4 = 40, which fits the view's
// 44.
QWidget* scrollStrip() {
    auto* view = named(new InvertedScrollView, "gallery.scroll");
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(4, 4, 4, 4);
    for (int i = 0; i < 12; ++i) {
        auto* cell = make<CustomView>();
        // Odd cells take one colour and even cells the other, which makes scrolling visible.
        cell->setBackgroundColor(i % 2 ? Palette::brand1() : Palette::brand3());
        cell->setCornerRadius(4);
        cell->applyStyle();
        cell->setFixedSize(56, 32);
        row->addWidget(cell);
    }
    // The strip gets its layout and cells before this call, as a scroll area requires. The view
    // owns the strip from here on.
    view->setWidget(strip);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFrameShape(QFrame::NoFrame);
    view->setFixedSize(320, 44);
    return view;
}

QWidget* collection() {
    auto* view = named(new TrackableCollectionView, "gallery.collection");
    // Parented to the view, since setModel leaves ownership with the caller.
    auto* model = new QStandardItemModel(view);
    for (const char* name : {"Clip 1", "Clip 2", "Clip 3"}) model->appendRow(new QStandardItem(name));
    view->setModel(model);
    view->setFlow(QListView::LeftToRight);
    view->setFixedSize(320, 36);
    return view;
}

}  // namespace

QWidget* canvasSection() {
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setSpacing(10);

    auto* canvas = named(new CanvasPicture, "gallery.canvas");
    canvas->setFixedSize(320, 180);
    auto* guides = named(new GridView, "gallery.grid");
    // The guides become a child of the canvas, pinned with zero at all four edges, so they cover
    // it exactly. Only the canvas goes into the grid.
    addSubviewPinned(guides, canvas, Ordering::above, nullptr, {0, 0, 0, 0});
    grid->addWidget(canvas, 0, 0);

    auto* trackable = named(make<TrackableView>(), "gallery.trackable");
    trackable->setBackgroundColor(Palette::background2());
    trackable->setBorderColor(Palette::foreground2());
    trackable->setBorderWidth(1);
    trackable->setCornerRadius(6);
    trackable->applyStyle();
    trackable->setFixedSize(320, 70);
    auto* report = new QLabel("Move, press and drag here");
    addSubviewCentered(report, trackable);
    // The size is fixed from the opening text plus 40 in width, so the label stays centred when a
    // shorter report replaces it.
    report->setFixedSize(report->sizeHint() + QSize(40, 0));
    report->setAlignment(Qt::AlignCenter);
    auto say = [report](const QString& text) { report->setText(text); };
    // The label is the context object of these connections, so they end with it and the captured
    // pointer is never used after its deletion.
    QObject::connect(trackable, &TrackableView::mouseEnteredView, report, [say] { say("Entered"); });
    QObject::connect(trackable, &TrackableView::mouseExitedView, report, [say] { say("Left"); });
    QObject::connect(
        trackable, &TrackableView::mouseDraggedView, report, [say](TrackableView* view, QMouseEvent* event) {
            // The offset is measured from the press point: pressed at 10, 20 and now at 25, 18
            // reads "Dragged 15, -2". Without a press point the origin stands in, and the plain
            // position is shown.
            const QPointF from = view->mouseDownPoint().value_or(QPointF());
            say(QString("Dragged %1, %2").arg(event->position().x() - from.x()).arg(event->position().y() - from.y()));
        });
    grid->addWidget(trackable, 1, 0);
    grid->addWidget(scrollStrip(), 2, 0);
    grid->addWidget(collection(), 3, 0);
    // Row 4 is empty and takes the spare height, so the rows above stay packed.
    grid->setRowStretch(4, 1);
    return sectionPanel("Canvas guides and tracking views", body);
}

}  // namespace sorven::gallery
