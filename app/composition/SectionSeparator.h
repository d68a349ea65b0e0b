// The thin footer between two sections of a drawer's strip, as wide as it
// is told to be.
#pragma once

#include "app/canvas/DrawerView.h"

namespace sorven::composition {

class SectionSeparator : public DrawerSectionsSeparator {
    Q_OBJECT
public:
    explicit SectionSeparator(int width, QWidget* parent = nullptr) : DrawerSectionsSeparator(parent), width_(width) {}
    QSize sizeHint() const override { return {width_, DrawerSectionsSeparator::sizeHint().height()}; }

private:
    int width_;
};

}  // namespace sorven::composition
