// The pop-up list of microphones of the stream sheet: it shows the audio
// router's current microphone, and only a microphone the user picks here is
// stored as the selected one and switched to. What the router uses meanwhile
// (a fallback while the pick is absent) is shown, never stored: opening the
// sheet changes no setting. It sends no analytics.
//
// GUI thread only; the streams are moved onto the main loop. Made with
// make<AudioInputPicker>(environment, parent).
#pragma once

#include <QComboBox>
#include <optional>
#include <vector>

#include "app/streamui/AudioControlsEnvironment.h"
#include "kit/platform/Cancellable.h"

namespace sorven::streamui {

class AudioInputPicker : public QComboBox {
    Q_OBJECT
public:
    explicit AudioInputPicker(AudioControlsEnvironment environment, QWidget* parent = nullptr);
    ~AudioInputPicker() override;
    virtual void setupView();

    const std::vector<CaptureDevice>& availableAudioDevices() const { return availableAudioDevices_; }
    const std::optional<CaptureDevice>& selectedAudioDevice() const { return selectedAudioDevice_; }
    // Shows `device` as the microphone (the router's report); stores nothing.
    void setSelectedAudioDevice(const std::optional<CaptureDevice>& device);
    // The user's pick: shown, stored and switched to.
    void pick(const CaptureDevice& device);

private:
    void setAvailableAudioDevices(std::vector<CaptureDevice> devices);
    void showSelection();

    AudioControlsEnvironment environment_;
    std::vector<CaptureDevice> availableAudioDevices_;
    std::optional<CaptureDevice> selectedAudioDevice_;
    CancellableSet cancellables_;
};

}  // namespace sorven::streamui
