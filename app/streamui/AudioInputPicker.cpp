/*
 * Keeps a combo box in step with two streams, the microphone list and the current microphone, and
 * passes the user's choice back to the environment. Both streams end in showSelection(), which
 * looks the remembered microphone up in the present list.
 */
#include "app/streamui/AudioInputPicker.h"

namespace sorven::streamui {

AudioInputPicker::AudioInputPicker(AudioControlsEnvironment environment, QWidget* parent)
    : QComboBox(parent), environment_(std::move(environment)) {}

AudioInputPicker::~AudioInputPicker() { cancellables_.cancelAll(); }

void AudioInputPicker::setupView() {
    setObjectName("audioInputPicker");
    if (environment_.currentAudioInputs) setAvailableAudioDevices(environment_.currentAudioInputs());
    // activated fires for the user's choice only, not for setCurrentIndex(), so showing the
    // router's microphone never reaches pick().
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(availableAudioDevices_.size()))
            pick(availableAudioDevices_[static_cast<std::size_t>(index)]);
    });
    Executor& main = *environment_.main;
    // Cancelled in the destructor, on the main loop: deliveries may use `this`.
    cancellables_.insert(environment_.audioInputs.receiveOn(main).sink(
        [this](const std::vector<CaptureDevice>& devices) { setAvailableAudioDevices(devices); }));
    cancellables_.insert(environment_.inputDevice.receiveOn(main).sink(
        [this](const std::optional<CaptureDevice>& device) { setSelectedAudioDevice(device); }));
}

void AudioInputPicker::setSelectedAudioDevice(const std::optional<CaptureDevice>& device) {
    // Kept even when the list lacks it, so a later list that has it shows it again.
    selectedAudioDevice_ = device;
    showSelection();
}

void AudioInputPicker::pick(const CaptureDevice& device) {
    setSelectedAudioDevice(device);
    if (environment_.chooseInputDevice) environment_.chooseInputDevice(device);
}

void AudioInputPicker::setAvailableAudioDevices(std::vector<CaptureDevice> devices) {
    availableAudioDevices_ = std::move(devices);
    clear();
    for (const CaptureDevice& device : availableAudioDevices_)
        addItem(QString::fromStdString(device.localizedName), QString::fromStdString(device.uniqueID));
    // Filling an emptied combo box makes its first item current, so the real selection has to be
    // restored.
    showSelection();
}

void AudioInputPicker::showSelection() {
    // No device, or one whose id is not listed, gives -1, which leaves the box without a
    // selection.
    const int index = selectedAudioDevice_ ? findData(QString::fromStdString(selectedAudioDevice_->uniqueID)) : -1;
    setCurrentIndex(index);
}

}  // namespace sorven::streamui
