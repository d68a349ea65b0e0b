/*
 * Looks the name up in CoreResources and wraps the path found in QIcon.
 */
#include "app/uikit/NamedImage.h"

#include "kit/core/diagnostics/CoreResources.h"

namespace sorven {

QIcon namedIcon(const std::string& name) {
    const auto file = CoreResources::image(name);
    return file ? QIcon(QString::fromStdString(file->string())) : QIcon();
}

}  // namespace sorven
