/*
 * Gives the application Qt's Fusion style and a palette mapped from the kit's colours. The palette
 * is filled in two passes: the same colours for all three groups, then overrides for disabled
 * controls, which must come second or the first pass would overwrite them.
 */
#include "app/uikit/ApplicationLook.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include "app/model/uikit/Palette.h"
#include "app/uikit/QtConversions.h"

namespace sorven {

QPalette ApplicationLook::palette() {
    const QColor window = toQColor(Palette::background1());
    const QColor raised = toQColor(Palette::background2());
    const QColor button = toQColor(Palette::secondaryButtonBackground());
    const QColor text = toQColor(Palette::foreground1());
    const QColor secondary = toQColor(Palette::foreground2());
    const QColor highlight = toQColor(Palette::brand1());
    // Fusion draws frames, bevels and grooves from these shades.
    QPalette palette(button, window);
    // Setting the groups alike keeps the colours from shifting when a window loses focus. Roles
    // not named here keep what the constructor derived from the button and window colours.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Base, raised);
        // Rows with alternating colours switch between the raised and the window background.
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Button, button);
        // Percentages of the colour's brightness: lighter(130) multiplies it by 1.3, darker(200)
        // halves it.
        palette.setColor(group, QPalette::Light, button.lighter(130));
        palette.setColor(group, QPalette::Midlight, button.lighter(115));
        palette.setColor(group, QPalette::Mid, raised);
        palette.setColor(group, QPalette::Dark, window.darker(130));
        palette.setColor(group, QPalette::Shadow, window.darker(200));
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, text);
        palette.setColor(group, QPalette::PlaceholderText, secondary);
        palette.setColor(group, QPalette::Highlight, highlight);
        palette.setColor(group, QPalette::HighlightedText, text);
        palette.setColor(group, QPalette::ToolTipBase, toQColor(Palette::brand2()));
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Link, toQColor(Palette::brand3()));
        palette.setColor(group, QPalette::LinkVisited, highlight);
    }
    // Disabled controls keep their place but fade into the background.
    const QColor faded = secondary.darker(150);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        palette.setColor(QPalette::Disabled, role, faded);
    // A selection in a disabled control loses the brand colour and takes the shade of the Base
    // role, so just its faded text remains.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, raised);
    palette.setColor(QPalette::Disabled, QPalette::Button, raised);
    return palette;
}

void ApplicationLook::apply() {
    // create() gives null when the style is unavailable; the current style then stays and the
    // palette is still applied. setStyle takes ownership of the new style.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(palette());
}

}  // namespace sorven
