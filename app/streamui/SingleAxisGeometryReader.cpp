/*
 * Makes a child widget from a factory and replaces it when a resize changes the extent on the
 * chosen axis. setupView() has to come first, since build() adds the child to the layout made
 * there.
 */
#include "app/streamui/SingleAxisGeometryReader.h"

#include "app/uikit/style/QtStyle.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace sorven::streamui {

SingleAxisGeometryReader::SingleAxisGeometryReader(Qt::Orientation axis, Qt::Alignment alignment, Content content,
                                                   double size, QWidget* parent)
    : QWidget(parent), axis_(axis), alignment_(alignment), make_(std::move(content)), size_(size) {}

void SingleAxisGeometryReader::setupView() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::flush));
    setSizePolicy(axis_ == Qt::Horizontal ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                  axis_ == Qt::Vertical ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    build();
}

void SingleAxisGeometryReader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const double measured = axis_ == Qt::Horizontal ? event->size().width() : event->size().height();
    // On the horizontal axis a resize from 300x200 to 300x400 measures 300 again and keeps the
    // content.
    if (measured == size_) return;
    size_ = measured;
    build();
}

void SingleAxisGeometryReader::build() {
    // deleteLater() leaves the old content alive until control returns to the event loop, so a
    // handler of it still running can finish.
    if (content_) content_->deleteLater();
    content_ = make_ ? make_(size_, this) : nullptr;
    if (content_) layout()->addWidget(content_);
    if (content_) layout()->setAlignment(content_, alignment_);
}

}  // namespace sorven::streamui
