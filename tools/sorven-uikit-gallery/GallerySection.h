// The gallery's sections, one function an area of the kit, each building
// its controls in every state they have. A control the screenshot check
// reads is named "gallery.<area>.<what>" (its object name).
#pragma once

#include <QString>

class QWidget;

namespace sorven::gallery {

// A titled panel around a section's body.
QWidget* sectionPanel(const QString& title, QWidget* body);
// Names a control for the check and returns it.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

// The pointer resting on a control, without a pointer.
void hover(QWidget* widget);

QWidget* styledControlsSection();
// `tooltipContainer` receives the live buttons' tooltips.
QWidget* hintableSection(QWidget* tooltipContainer);
QWidget* toastSection();
QWidget* canvasSection();
QWidget* extensionsSection();
QWidget* controlsSection();
// `tooltipContainer` receives the disabled controls' tooltips.
QWidget* canvasControlsSection(QWidget* tooltipContainer);

}  // namespace sorven::gallery
