#include "app/timelineui/TimelineIcons.h"

#include <QFile>

// Compiled into this static library; a reference from code that is surely
// linked keeps the linker from dropping it.
static void registerTimelineIcons() { Q_INIT_RESOURCE(timelineui); }

namespace sorven::timelineui {

QIcon timelineIcon(const char* name) {
    static const bool registered = (registerTimelineIcons(), true);
    (void)registered;
    const QString asset = QString::fromUtf8(name);
    const QString path = QStringLiteral(":/timelineui/icons/%1.svg").arg(asset);
    if (asset.isEmpty() || asset.contains(u'/') || !QFile::exists(path)) return {};
    return QIcon(path);
}

}  // namespace sorven::timelineui
