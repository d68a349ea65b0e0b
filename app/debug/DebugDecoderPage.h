// The "Decoder" page: whether the phone video decoder uses the hardware,
// "true" or "false", from its first known value on. GUI thread.
#pragma once

#include <QLabel>
#include <QWidget>

#include "app/debug/DebugEnvironment.h"

namespace sorven::debugwindow {

class DebugDecoderPage : public QWidget {
    Q_OBJECT

public:
    explicit DebugDecoderPage(DebugEnvironment environment, QWidget* parent = nullptr);
    void setupView();

    QLabel* decoderUsingHardwareAccelerationLabel = nullptr;

private:
    DebugEnvironment environment_;
    CancellableSet cancellables_;
};

}  // namespace sorven::debugwindow
