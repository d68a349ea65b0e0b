// The application's button look for its form screens: a 132 x 32 rounded
// plate (radius 4) in the palette's brand 1 for the primary button or its
// secondary button background otherwise, 20 % darker while pressed, with
// the title in size 13 in the primary label colour, 22 points in from each
// side. One style object per kind, made on first use and shared.
//
// GUI thread only.
#pragma once

#include <QProxyStyle>
#include <QPushButton>

#include "kit/core/Color.h"

namespace sorven {

class SorvenButtonStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int width = 132;
    static constexpr int height = 32;
    static constexpr int horizontalInset = 22;

    static SorvenButtonStyle* shared(bool isPrimary);
    // Gives `button` the style, its fixed size and its font.
    static void apply(QPushButton* button, bool isPrimary);

    bool isPrimary() const { return isPrimary_; }
    Color fill(bool pressed) const;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;

private:
    explicit SorvenButtonStyle(bool isPrimary);

    bool isPrimary_;
};

}  // namespace sorven
