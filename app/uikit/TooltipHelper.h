// The one keeper of the tooltip on screen, for the whole application:
// showing a tooltip removes the one shown before, whoever showed it. The
// tooltip goes on the container's window, in front of everything else
// there, beside the anchor by the placement table and whole inside the
// window (TooltipPlacement.h); it goes when the container goes.
//
// GUI thread only; the application keeps one (WidgetServices.h).
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "kit/core/Color.h"

class QObject;

namespace sorven {

class TooltipHelper {
public:
    // Nothing is shown when `anchor` is not a widget or is not inside a
    // window's widget tree, or when there is no container; the previous
    // tooltip is gone all the same. `position` is "top", "left", "right" or
    // "bottom" (anything else counts as bottom); `distance` is the gap in
    // points between anchor and bubble and may be negative.
    void show(const QString& title, const std::optional<QString>& description, const std::optional<QString>& shortcut,
              double distance, QObject* anchor, QWidget* container, const QString& position,
              const Color& backgroundColor);
    void hide();

    QWidget* tooltip() const { return tooltip_; }

private:
    QPointer<QWidget> tooltip_;
};

}  // namespace sorven
