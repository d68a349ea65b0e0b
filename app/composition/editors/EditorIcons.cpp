#include "app/composition/editors/EditorIcons.h"

#include <QFile>

#include "app/canvas/CanvasIcons.h"

// Compiled into this static library; a reference from code that is surely
// linked keeps the linker from dropping it.
static void registerEditorIcons() { Q_INIT_RESOURCE(editors); }

namespace sorven::editors {

QIcon editorIcon(std::string_view name) {
    static const bool registered = (registerEditorIcons(), true);
    (void)registered;
    const QString asset = QString::fromUtf8(name.data(), qsizetype(name.size()));
    const QString path = QStringLiteral(":/editors/icons/") + asset + QStringLiteral(".svg");
    if (!asset.isEmpty() && !asset.contains(u'/') && QFile::exists(path)) return QIcon(path);
    return canvasIcon(name);
}

}  // namespace sorven::editors
