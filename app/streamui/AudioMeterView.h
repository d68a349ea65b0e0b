// The three-bar microphone level meter: rounded bars in the palette's
// brand 3, as tall as the level in decibels says (AudioMeterGeometry).
// `setCurrentDB` redraws the meter alone.
//
// GUI thread only.
#pragma once

#include <QWidget>

#include "app/streamui/model/AudioMeterGeometry.h"

namespace sorven::streamui {

class AudioMeterView : public QWidget {
    Q_OBJECT
public:
    explicit AudioMeterView(QWidget* parent = nullptr);
    virtual void setupView();

    float currentDB() const { return currentDB_; }
    void setCurrentDB(float db);
    QSize sizeHint() const override { return {27, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float currentDB_ = AudioMeterGeometry::initialDB;
};

}  // namespace sorven::streamui
