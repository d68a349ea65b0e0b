// A view's alpha, fading it, and its drop shadow. Widgets have no alpha of
// their own: a view's alpha is an opacity effect that covers its children
// too, and a view holds one effect at a time, so giving it a shadow takes
// its alpha away and the other way round.
//
// GUI thread only.
#pragma once

#include <QPointF>
#include <functional>

#include "kit/core/Color.h"

class QWidget;

namespace sorven {

// 1 for a view without an opacity effect.
double viewAlpha(const QWidget* view);
void setViewAlpha(QWidget* view, double alpha);

struct FadeOptions {
    bool unhideFirst = false;
    bool hideWhenDone = false;
    // Detaches the view from its parent when done; the caller then owns it.
    bool removeWhenDone = false;
};

// Fades `view` to `alpha` over `seconds` (ease in, ease out) through the
// shared Animator. When done, hides and detaches it as asked if it still
// exists, then runs `completion` (also when the view went away meanwhile).
// The last fade asked for wins: it takes over from the alpha a fade under
// way has reached, and that fade neither hides, detaches nor completes. A
// view already at `alpha` with no fade under way is not faded: it only
// gets the end steps and the completion, at once; nor is a view with an
// effect inside it (a shadowed or dimmed part), which Qt cannot draw
// through a fade: it takes `alpha` at once.
void animateAlpha(QWidget* view, double alpha, double seconds, FadeOptions options = {},
                  std::function<void()> completion = nullptr);

// A soft shadow behind the view's content, `offset` in the view's own
// coordinates (y downwards).
void addShadow(QWidget* view, const Color& color, double blurRadius, QPointF offset);

}  // namespace sorven
