#include "app/canvas/CanvasIcons.h"

#include <QFile>

// Compiled into this static library; a reference from code that is surely
// linked keeps the linker from dropping it.
static void registerCanvasIcons() { Q_INIT_RESOURCE(canvas); }

namespace sorven {

QIcon canvasIcon(std::string_view name) {
    static const bool registered = (registerCanvasIcons(), true);
    (void)registered;
    const QString asset = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QString path = QStringLiteral(":/canvas/icons/") + asset + QStringLiteral(".svg");
    if (asset.isEmpty() || asset.contains(u'/') || !QFile::exists(path)) return {};
    return QIcon(path);
}

}  // namespace sorven
