// The "FPS" page: the process's frame-rate counters, a rate from 1 to 26
// in red, and the counts of frames dropped on the phone link and of
// program frames the camera clients missed. Values arrive on the counters'
// tick and are shown on the main loop. GUI thread.
#pragma once

#include <QLabel>
#include <QWidget>
#include <cstdint>

#include "app/debug/DebugEnvironment.h"
#include "kit/core/FPSCounter.h"
#include "kit/core/NumberCounter.h"

namespace sorven::debugwindow {

class DebugTimingsPage : public QWidget {
    Q_OBJECT

public:
    explicit DebugTimingsPage(DebugEnvironment environment, QWidget* parent = nullptr);
    void setupView();

    QLabel* phonePipelineFPSLabel = nullptr;
    QLabel* phoneEncoderFPSLabel = nullptr;
    QLabel* networkFPSLabel = nullptr;
    QLabel* captureSessionFPSLabel = nullptr;
    QLabel* decoderFPSLabel = nullptr;
    QLabel* pipelineFPSLabel = nullptr;
    QLabel* networkDiscardedFramesLabel = nullptr;
    QLabel* dalDiscardedFramesLabel = nullptr;

    // Writes a rate, in red from 1 to 26 when `coloured`.
    static void showRate(QLabel& label, std::uint8_t fps, bool coloured);

private:
    void followRate(FPSCounter& counter, QLabel* label, bool coloured);
    void showCount(NumberCounter<std::uint64_t>& counter, QLabel* label);

    DebugEnvironment environment_;
    CancellableSet cancellables_;
};

}  // namespace sorven::debugwindow
