#include "app/uikit/KitIcons.h"

#include <QFile>

// The catalogue is compiled into this static library; a reference from code
// that is surely linked keeps the linker from dropping it.
static void registerKitIcons() { Q_INIT_RESOURCE(uikit); }

namespace sorven {

QIcon kitIcon(const QString& name) {
    static const bool registered = (registerKitIcons(), true);
    (void)registered;
    const QString path = QStringLiteral(":/uikit/icons/") + name + QStringLiteral(".svg");
    if (name.isEmpty() || name.contains(u'/') || !QFile::exists(path)) return {};
    return QIcon(path);
}

}  // namespace sorven
