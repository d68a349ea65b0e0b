/*
 * Draws a period's header and the plainer header of a sub-section. Both keep the values given at
 * construction and turn them into labels in setupView, with headerText setting each label's size
 * and colour. No method changes a label afterwards, so a new count needs a new header. texts()
 * reads the labels back from the widget and is empty until setupView has run.
 */
#include "app/library/view/LibrarySectionHeader.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/model/uikit/Palette.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven::library {

namespace {

// Changes one value in copies of the label's font and palette, so the family and the other colours
// stay as inherited. The parent matters: texts() finds just the labels that are direct children of
// the header.
QLabel* headerText(const std::string& text, int pixelSize, const Color& color, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toQColor(color));
    label->setPalette(palette);
    return label;
}

}  // namespace

LibrarySectionHeader::LibrarySectionHeader(std::string dateLabel, int projectsCount, int videosCount,
                                           int snapshotsCount, QWidget* parent)
    : QWidget(parent),
      dateLabel_(std::move(dateLabel)),
      projectsCount_(projectsCount),
      videosCount_(videosCount),
      snapshotsCount_(snapshotsCount) {}

// Every count but 1 gets an "s", so 0 and 3 both read as plurals. The singular must be a word
// whose plural is formed that way.
std::string LibrarySectionHeader::countText(int count, const std::string& singular) {
    return std::to_string(count) + " " + singular + (count == 1 ? "" : "s");
}

void LibrarySectionHeader::setupView() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(style::toQMargins(style::librarySectionHeader.margins));
    column->setSpacing(style::librarySectionHeader.spacing);
    auto* row = new QHBoxLayout;
    row->setSpacing(style::librarySectionHeader.titleSpacing);
    row->addWidget(headerText(dateLabel_, 20, Palette::foreground1(), this), 0, Qt::AlignBaseline);
    auto* counts = new QHBoxLayout;
    counts->setSpacing(style::librarySectionHeader.countSpacing);
    // Counts of 2, 1 and 0 give "2 Projects", "|", "1 Video", "|", "0 Snapshots"; a zero is shown,
    // not skipped. The bars are written as std::string because the braced list needs a single
    // element type.
    for (const auto& text : {countText(projectsCount_, "Project"), std::string("|"), countText(videosCount_, "Video"),
                             std::string("|"), countText(snapshotsCount_, "Snapshot")})
        counts->addWidget(headerText(text, 14, Palette::foreground2(), this));
    row->addLayout(counts);
    row->addStretch(1);
    column->addLayout(row);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(style::librarySectionHeader.dividerHeight);
    // A child widget does not paint its Window colour by default; without this the divider would
    // not show.
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    QColor line = toQColor(Palette::foreground2());
    // Scales the colour's own opacity instead of replacing it: 0.8 becomes 0.4.
    line.setAlphaF(line.alphaF() * 0.5);
    palette.setColor(QPalette::Window, line);
    divider->setPalette(palette);
    column->addWidget(divider);
}

QStringList LibrarySectionHeader::texts() const {
    QStringList result;
    // Children are listed in the order they were created, so setupView must create the labels in
    // reading order. The divider is a plain QFrame and does not match QLabel.
    for (auto* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) result << label->text();
    return result;
}

LibrarySubSectionHeader::LibrarySubSectionHeader(std::string label, QWidget* parent)
    : QWidget(parent), label_(std::move(label)) {}

void LibrarySubSectionHeader::setupView() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(style::toQMargins(style::librarySectionHeader.subSectionMargins));
    row->addWidget(headerText(label_, 16, Palette::foreground1(), this));
    // Takes the rest of the width, so the label stays at the left.
    row->addStretch(1);
}

}  // namespace sorven::library
