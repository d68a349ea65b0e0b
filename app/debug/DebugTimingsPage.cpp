/*
 * Lays out one captioned label for each figure and ties most of them to the process-wide counters.
 * setupView creates the labels first, then followRate and showCount subscribe them; values arrive
 * on the main loop and go to the label directly. Text and accessible description are changed
 * together, so a screen reader gets the figure that is on screen.
 */
#include "app/debug/DebugTimingsPage.h"

#include <QFontDatabase>
#include <QFormLayout>

#include "app/debug/DebugPage.h"
#include "app/debug/model/DebugTexts.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/core/GlobalStats.h"

namespace sorven::debugwindow {

DebugTimingsPage::DebugTimingsPage(DebugEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {}

void DebugTimingsPage::setupView() {
    auto* form = new QFormLayout(this);
    // Makes one row and returns its label for the member to keep. The caption serves as object
    // name as well as title, so rewording it also changes the name the label is found by.
    auto row = [&](const QString& caption, const QString& initial) {
        auto* label = new QLabel(initial, this);
        label->setObjectName(caption);
        // Read out as the row's value: its name is the row's, its
        // description what it shows.
        label->setAccessibleName(caption);
        label->setAccessibleDescription(initial);
        form->addRow(caption, label);
        return label;
    };
    // The phone reports neither of its own rates to this application.
    phonePipelineFPSLabel = row("Phone pipeline", "-");
    phoneEncoderFPSLabel = row("Phone encoder", "-");
    networkFPSLabel = row("Network", "-");
    captureSessionFPSLabel = row("Capture session", "-");
    decoderFPSLabel = row("Decoder", "-");
    pipelineFPSLabel = row("Pipeline", "-");
    networkDiscardedFramesLabel = row("Network discarded frames", "-");
    dalDiscardedFramesLabel = row("Virtual camera discarded frames", "-");

    // With digits of equal width a rate does not shift as it changes. The two discarded-frame
    // counts keep the form's normal font.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(style::debugTimings.monospacePointSize);
    mono.setWeight(QFont::Normal);
    for (QLabel* label : {phonePipelineFPSLabel, phoneEncoderFPSLabel, networkFPSLabel, captureSessionFPSLabel,
                          decoderFPSLabel, pipelineFPSLabel})
        label->setFont(mono);

    // The two phone rows get no subscription and keep their dash. The capture rate is followed
    // without colour, so a low value there stays in the normal text colour.
    followRate(GlobalStats::networkFPSCounter(), networkFPSLabel, true);
    followRate(GlobalStats::captureSessionFPSCounter(), captureSessionFPSLabel, false);
    followRate(GlobalStats::decoderFPSCounter(), decoderFPSLabel, true);
    followRate(GlobalStats::pipelineFPSCounter(), pipelineFPSLabel, true);
    showCount(GlobalStats::networkDiscardedFrames(), networkDiscardedFramesLabel);
    showCount(GlobalStats::dalDiscardedCalls(), dalDiscardedFramesLabel);
}

// Static and free of page state, so followRate's handler can call it with nothing but the label
// and the value.
void DebugTimingsPage::showRate(QLabel& label, std::uint8_t fps, bool coloured) {
    label.setText(QString::fromStdString(fpsText(fps)));
    label.setAccessibleDescription(label.text());
    if (!coloured) return;
    QPalette palette = label.palette();
    const QWidget* parent = label.parentWidget();
    // The normal colour is read from the parent, because the label's own palette may still be red
    // from the last value. Going from 26 to 27 therefore turns the text back, and a rate of 0 is
    // not red either.
    palette.setColor(QPalette::WindowText, isLowFrameRate(fps)
                                               ? QColor(Qt::red)
                                               : (parent ? parent->palette() : QPalette()).color(QPalette::WindowText));
    label.setPalette(palette);
}

// The label, not the page, is the guarded target: a value that arrives after the label is
// destroyed is dropped. The counter is only referred to, and the subscription lasts as long as
// cancellables_ holds it.
void DebugTimingsPage::followRate(FPSCounter& counter, QLabel* label, bool coloured) {
    cancellables_.insert(sinkOnMain(counter.fpsPublisher(), *environment_.main, label,
                                    [coloured](QLabel& label, std::uint8_t fps) { showRate(label, fps, coloured); }));
}

void DebugTimingsPage::showCount(NumberCounter<std::uint64_t>& counter, QLabel* label) {
    cancellables_.insert(
        sinkOnMain(counter.valuePublisher(), *environment_.main, label, [](QLabel& label, std::uint64_t count) {
            label.setText(QString::number(count));
            label.setAccessibleDescription(label.text());
        }));
}

}  // namespace sorven::debugwindow
