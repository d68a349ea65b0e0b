// Draws series of numbers as lines over a fixed vertical range, with a
// frame, "0ms" and the range's top in milliseconds on the right, an
// optional title at the top and a legend along the bottom. The owner sets
// the fields and calls update(); the view keeps no history and does no
// timing of its own.
//
// Coordinates below are the graph's own: y grows upwards from the bottom
// edge. GUI thread only.
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

namespace sorven::debugwindow {

class LineGraphView : public QWidget {
    Q_OBJECT

public:
    static constexpr double defaultMaxHeight = 1.0 / 15.0;
    static constexpr int padding = 8;

    explicit LineGraphView(QWidget* parent = nullptr);
    void setupView() {}

    const std::vector<std::vector<double>>& dataSource() const { return dataSource_; }
    void setDataSource(std::vector<std::vector<double>> series) { dataSource_ = std::move(series); }
    const std::vector<QColor>& colors() const { return colors_; }
    void setColors(std::vector<QColor> colors) { colors_ = std::move(colors); }
    const QStringList& labels() const { return labels_; }
    void setLabels(QStringList labels) { labels_ = std::move(labels); }
    double maxHeight() const { return maxHeight_; }
    // Refuses a height of 0 or less or one that is not finite (the range
    // could not be drawn): the previous height stays.
    bool setMaxHeight(double maxHeight);
    const std::optional<QString>& title() const { return title_; }
    void setTitle(std::optional<QString> title) { title_ = std::move(title); }

    // Series i is drawn in colors()[i], wrapping round past the last colour.
    QColor colorAt(std::size_t index) const;
    // Where the points of a series lie for a view of `width` x `height`:
    // point j of n at x = width / n * j, y = value scaled from 0..maxHeight
    // onto 0..height.
    std::vector<QPointF> points(const std::vector<double>& series, double width, double height) const;
    // "66ms" for the default height.
    QString maxLabelText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void drawAxisLabels(class QPainter& painter);
    virtual void drawLegend(class QPainter& painter);

private:
    std::vector<std::vector<double>> dataSource_;
    std::vector<QColor> colors_;
    QStringList labels_{"Line1", "Line2", "Line3"};
    double maxHeight_ = defaultMaxHeight;
    std::optional<QString> title_;
};

}  // namespace sorven::debugwindow
