// The playhead over the clip strip: a head reading "LIVE" (white) or "REC"
// (brand red) at the live edge, or a five-sided play marker at a replay
// position, over a thin body down the strip. Its head is the handle the user
// drags (`viewTrackable`).
//
// GUI thread only; the band places it by its left-edge constant.
#pragma once

#include <QWidget>

#include "kit/core/Color.h"

namespace sorven {
class TrackableView;
}

namespace sorven::timelineui {

class PlayheadView final : public QWidget {
    Q_OBJECT
public:
    enum class Look { live, recording, plain };

    static constexpr int playheadWidth = 40;
    static constexpr int headHeight = 16;

    explicit PlayheadView(QWidget* parent = nullptr);

    void showLiveLook() { setLook(Look::live); }
    void showRecordingLook() { setLook(Look::recording); }
    void showPlainLook() { setLook(Look::plain); }
    Look look() const { return look_; }
    // "LIVE", "REC", or empty in the plain look.
    QString title() const;
    Color bodyColor() const;

    TrackableView* viewTrackable() const { return viewTrackable_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setLook(Look look);

    Look look_ = Look::plain;
    TrackableView* viewTrackable_ = nullptr;
};

// The skimming marker: a small downward triangle over a thin body, following
// the pointer over the strip. Never the target of a click.
class SkimmingView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int markerWidth = 12;
    static constexpr int topInset = 6;

    explicit SkimmingView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace sorven::timelineui
