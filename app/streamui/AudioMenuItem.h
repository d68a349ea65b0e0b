// An item of the audio menu that stands for one microphone; the mute item
// and the notices carry none.
//
// GUI thread only.
#pragma once

#include <QAction>
#include <optional>

#include "kit/live/capture/CaptureDevice.h"

namespace sorven::streamui {

class AudioMenuItem : public QAction {
    Q_OBJECT
public:
    AudioMenuItem(const QString& title, std::optional<CaptureDevice> device, QObject* parent = nullptr);

    const std::optional<CaptureDevice>& captureDevice() const { return captureDevice_; }

private:
    const std::optional<CaptureDevice> captureDevice_;
};

}  // namespace sorven::streamui
