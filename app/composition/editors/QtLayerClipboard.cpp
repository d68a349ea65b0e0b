/*
 * Puts one typed block of bytes on the desktop clipboard and reads it back, returning nothing when
 * the type is absent or the data is too long.
 */
#include "app/composition/editors/QtLayerClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace sorven::editors {

namespace {
// A layer id is 36 characters; anything much longer is not one of ours.
constexpr qsizetype maxDataSize = 1024;
}  // namespace

void QtLayerClipboard::setData(const std::string& type, const std::string& data) {
    auto* mime = new QMimeData();
    mime->setData(QString::fromStdString(type), QByteArray(data.data(), qsizetype(data.size())));
    // The clipboard takes ownership of `mime`, and its previous contents are replaced in every
    // format.
    QGuiApplication::clipboard()->setMimeData(mime);
}

std::optional<std::string> QtLayerClipboard::data(const std::string& type) const {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    const QString name = QString::fromStdString(type);
    if (!mime || !mime->hasFormat(name)) return std::nullopt;
    const QByteArray bytes = mime->data(name);
    // Another program may have supplied this type: 1024 bytes still pass, 1025 do not.
    if (bytes.size() > maxDataSize) return std::nullopt;
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace sorven::editors
