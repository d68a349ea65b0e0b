/*
 * Builds a one-row form and keeps its label on the decoding state taken from the environment. The
 * constructor only stores the environment, so the label exists and follows values from setupView
 * on.
 */
#include "app/debug/DebugDecoderPage.h"

#include <QFormLayout>

#include "app/debug/DebugPage.h"

namespace sorven::debugwindow {

DebugDecoderPage::DebugDecoderPage(DebugEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {}

void DebugDecoderPage::setupView() {
    auto* form = new QFormLayout(this);
    decoderUsingHardwareAccelerationLabel = new QLabel("-", this);
    decoderUsingHardwareAccelerationLabel->setObjectName("decoderUsingHardwareAccelerationLabel");
    form->addRow("Hardware decoding", decoderUsingHardwareAccelerationLabel);
    // Unknown values are dropped before duplicates are compared, so true, nullopt, true sets the
    // label once.
    const auto known = environment_.hardwareDecoding.compactMap([](const std::optional<bool>& value) { return value; })
                           .removeDuplicates();
    cancellables_.insert(sinkOnMain(known, *environment_.main, decoderUsingHardwareAccelerationLabel,
                                    [](QLabel& label, bool hardware) { label.setText(hardware ? "true" : "false"); }));
}

}  // namespace sorven::debugwindow
