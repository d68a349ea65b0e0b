/*
 * Both calls go to the clipboard that QGuiApplication owns, so the application object must exist;
 * text is read as UTF-8.
 */
#include "app/shell/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace sorven::shell {

void QtClipboard::clearContents() { QGuiApplication::clipboard()->clear(); }

void QtClipboard::setString(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace sorven::shell
