#include "app/main/view/MainViewIcons.h"

#include <QFile>

#include "app/canvas/CanvasIcons.h"
#include "app/uikit/KitIcons.h"

// Compiled into this static library; a reference from code that is surely
// linked keeps the linker from dropping it.
static void registerMainViewIcons() { Q_INIT_RESOURCE(mainview); }

namespace sorven::mainscreen {

QIcon mainViewIcon(const char* name) {
    static const bool registered = (registerMainViewIcons(), true);
    (void)registered;
    if (QIcon icon = canvasIcon(name); !icon.isNull()) return icon;
    if (QIcon icon = kitIcon(QString::fromUtf8(name)); !icon.isNull()) return icon;
    const QString asset = QString::fromUtf8(name);
    const QString path = QStringLiteral(":/mainview/icons/") + asset + QStringLiteral(".svg");
    if (asset.isEmpty() || asset.contains(u'/') || !QFile::exists(path)) return {};
    return QIcon(path);
}

}  // namespace sorven::mainscreen
