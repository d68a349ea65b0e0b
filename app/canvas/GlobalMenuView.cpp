/*
 * Builds a column of three menu rows, each a button with an icon and text laid over it, and passes
 * their clicks to a delegate. The two calendar rows start hidden, which leaves the snapshot row
 * showing. Hovering recolours the add-calendar and snapshot rows through tint(), which finds a
 * row's label and icon from the button that sent the signal. buildContent() has to run before
 * setupView(), which hides widgets it created.
 */
#include "app/canvas/GlobalMenuView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/canvas/CanvasIcons.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/ImageTint.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {
namespace {

constexpr int iconSize = 18;

// Changes one role in a copy of the label's palette, so its other colours stay as they were.
void setTextColor(QLabel* label, const Color& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toQColor(color));
    label->setPalette(palette);
}

// At rest an icon takes its label's colour.
QLabel* rowIcon(std::string_view name, const Color& color) {
    auto* icon = new QLabel;
    // Fixed at the size the pixmap is requested in, so the texts of all rows start at the same
    // distance from their icons.
    icon->setFixedSize(iconSize, iconSize);
    icon->setPixmap(QPixmap::fromImage(tinted(canvasIcon(name).pixmap(iconSize, iconSize).toImage(), color)));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    return icon;
}

QLabel* rowLabel(const QString& text, int pixelSize, const Color& color) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    // On a button a label would draw in the button's text role.
    label->setForegroundRole(QPalette::WindowText);
    setTextColor(label, color);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A row is its button: the icon and the text lie on it and let the pointer
// through.
CustomButton* rowButton(QLabel* icon, QWidget* text) {
    auto* button = make<CustomButton>();
    button->setShouldHighlightOnClick(false);
    button->setCornerRadius(style::globalMenu.itemCornerRadius);
    button->setMinimumHeight(style::globalMenu.itemMinimumHeight);
    // A layout installed on the button makes the icon and text its children, so they move with it
    // and are deleted with it.
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(style::toQMargins(style::globalMenu.itemMargins));
    row->setSpacing(style::globalMenu.itemSpacing);
    row->addWidget(icon);
    // The text takes all spare width, which keeps the icon at the start of the row.
    row->addWidget(text, 1);
    return button;
}

// Puts a row in a plain widget without margins, so that the row can be shown or hidden through its
// wrapper. The button becomes the wrapper's child; the wrapper gets its own parent when the column
// takes it.
QWidget* wrap(CustomButton* button) {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(style::toQMargins(style::flush));
    layout->addWidget(button);
    return view;
}

}  // namespace

GlobalMenuView::GlobalMenuView(QWidget* parent) : CustomView(parent) {}

void GlobalMenuView::buildContent() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(style::toQMargins(style::globalMenu.margins));
    column->setSpacing(style::globalMenu.spacing);

    imageAddCalendar_ = rowIcon("Icon-Calendar-Add", Palette::foreground2());
    labelAddCalendar_ = rowLabel(QStringLiteral("Add calendar"), 12, Palette::foreground2());
    buttonAddCalendar_ = rowButton(imageAddCalendar_, labelAddCalendar_);
    viewAddCalendar_ = wrap(buttonAddCalendar_);
    column->addWidget(viewAddCalendar_);

    imageViewCalendarEvent_ = rowIcon("Icon-Calendar", Palette::foreground1());
    auto* eventText = new QWidget;
    // This container covers the row's text area, so it has to let the pointer through as its
    // labels do, or it would lie between the pointer and the button.
    eventText->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* lines = new QVBoxLayout(eventText);
    lines->setContentsMargins(style::toQMargins(style::flush));
    lines->setSpacing(style::noSpacing);
    // Both lines start empty; the row is hidden by setupView(), so the blank text isn't seen at
    // the start.
    labelCalendarEvent_ = rowLabel(QString(), 12, Palette::foreground1());
    sublabelCalendarEvent_ = rowLabel(QString(), 10, Palette::foreground2());
    lines->addWidget(labelCalendarEvent_);
    lines->addWidget(sublabelCalendarEvent_);
    buttonCalendarEvent_ = rowButton(imageViewCalendarEvent_, eventText);
    viewCalendarEvent_ = wrap(buttonCalendarEvent_);
    column->addWidget(viewCalendarEvent_);

    imageViewSnapshot_ = rowIcon("Icon-Snapshot", Palette::foreground2());
    labelSnapshot_ = rowLabel(QStringLiteral("Take snapshot"), 12, Palette::foreground2());
    buttonSnapshot_ = rowButton(imageViewSnapshot_, labelSnapshot_);
    column->addWidget(buttonSnapshot_);

    connect(buttonAddCalendar_, &QAbstractButton::clicked, this, [this] { buttonAddCalendarClicked(); });
    connect(buttonCalendarEvent_, &QAbstractButton::clicked, this, [this] { buttonCalendarEventClicked(); });
    connect(buttonSnapshot_, &QAbstractButton::clicked, this, [this] { buttonSnapshotClicked(); });
    // One pair of handlers serves all the rows, since the signals carry the button they come from.
    for (CustomButton* button : {buttonAddCalendar_, buttonCalendarEvent_, buttonSnapshot_}) {
        connect(button, &CustomButton::mouseEntered, this, &GlobalMenuView::mouseEnteredButton);
        connect(button, &CustomButton::mouseExited, this, &GlobalMenuView::mouseExitedButton);
    }
}

void GlobalMenuView::setupView() {
    CustomView::setupView();
    // Hiding the wrappers takes their buttons out of the column as well, so no gap is left above
    // the snapshot row.
    viewAddCalendar_->hide();
    viewCalendarEvent_->hide();
}

void GlobalMenuView::buttonAddCalendarClicked() {
    // The locked delegate is held for the length of the call. If it no longer exists, the click
    // does nothing; the other two handlers work the same way.
    if (auto delegate = delegate_.lock()) delegate->didClickAddCalendar();
}

void GlobalMenuView::buttonCalendarEventClicked() {
    if (auto delegate = delegate_.lock()) delegate->didClickCalendarEvent();
}

void GlobalMenuView::buttonSnapshotClicked() {
    if (auto delegate = delegate_.lock()) delegate->didClickSnapshot();
}

// Recolours the label and icon of one row together. The calendar event row is left as it is: its
// title and second line have different resting colours, and a single colour couldn't restore both.
void GlobalMenuView::tint(CustomButton* button, const Color& color) {
    QLabel* label = nullptr;
    QLabel* icon = nullptr;
    if (button == buttonAddCalendar_) {
        label = labelAddCalendar_;
        icon = imageAddCalendar_;
    } else if (button == buttonSnapshot_) {
        label = labelSnapshot_;
        icon = imageViewSnapshot_;
    } else {
        return;
    }
    setTextColor(label, color);
    // Starts from the pixmap on show, not from the named icon, so each hover recolours the result
    // of the one before. An empty pixmap is skipped and only the label changes.
    const QPixmap current = icon->pixmap();
    if (!current.isNull()) icon->setPixmap(QPixmap::fromImage(tinted(current.toImage(), color)));
}

void GlobalMenuView::mouseEnteredButton(CustomButton* button) { tint(button, Palette::overlayWhite()); }

// Must match the colour buildContent() gives these two rows, or they would look different after
// the first hover.
void GlobalMenuView::mouseExitedButton(CustomButton* button) { tint(button, Palette::foreground2()); }

}  // namespace sorven
