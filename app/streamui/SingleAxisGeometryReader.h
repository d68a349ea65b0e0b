// A container that measures the extent it is given on one axis (its width
// or its height) and builds its content for that extent, again whenever
// the extent changes. Until the first measurement the content is built for
// the starting size its creator gives.
//
// GUI thread only. Made with make<SingleAxisGeometryReader>(...).
#pragma once

#include <QWidget>
#include <functional>

namespace sorven::streamui {

class SingleAxisGeometryReader : public QWidget {
    Q_OBJECT
public:
    using Content = std::function<QWidget*(double extent, QWidget* parent)>;

    SingleAxisGeometryReader(Qt::Orientation axis, Qt::Alignment alignment, Content content, double size = 10,
                             QWidget* parent = nullptr);
    virtual void setupView();

    double size() const { return size_; }
    QWidget* content() const { return content_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();

    Qt::Orientation axis_;
    Qt::Alignment alignment_;
    Content make_;
    double size_;
    QWidget* content_ = nullptr;
};

}  // namespace sorven::streamui
