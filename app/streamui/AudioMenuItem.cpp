/*
 * Builds a checkable menu action that keeps its optional microphone for its whole life.
 */
#include "app/streamui/AudioMenuItem.h"

namespace sorven::streamui {

AudioMenuItem::AudioMenuItem(const QString& title, std::optional<CaptureDevice> device, QObject* parent)
    : QAction(title, parent), captureDevice_(std::move(device)) {
    setCheckable(true);
}

}  // namespace sorven::streamui
