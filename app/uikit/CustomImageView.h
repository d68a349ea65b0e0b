// A picture that fills its view and is cropped at the edges (the default),
// or is fitted whole inside it. GUI thread only. Made with make<>().
#pragma once

#include <QImage>
#include <QWidget>

namespace sorven {

class CustomImageView : public QWidget {
    Q_OBJECT
public:
    explicit CustomImageView(QWidget* parent = nullptr);

    virtual void setupView();

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    bool contentGravityFill() const { return contentGravityFill_; }
    // Takes effect at once when there is a picture; without one it only
    // decides how the next picture is placed.
    void setContentGravityFill(bool fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    bool contentGravityFill_ = true;
};

}  // namespace sorven
