// A volume control (identifier 5 for the input, 9 for the output): a scalar
// from 0 to 1 that the I/O cycle multiplies the samples by, shown in
// decibels on the curve of VolumeCurve.h. Setters run on any host thread and
// notify the host once per actual change; the I/O thread reads the value
// with one atomic load.
#pragma once

#include <atomic>

#include "plugins/audio/AudioObject.h"
#include "plugins/audio/PropertyNotifier.h"

namespace sorven::audio {

class VolumeControl final : public AudioObject {
public:
    VolumeControl(AudioObjectIdentifier id, const PropertyNotifier& notifier);

    float volume() const { return volume_.load(std::memory_order_relaxed); }
    // Clamp, store, and notify 'lcsv' and 'lcdv' when the value changed.
    void setScalar(float scalar);
    void setDecibels(float decibels);

private:
    plugin::PropertyTable makeProperties() override;
    bool isInput() const { return id() == AudioObjectIdentifier::volumeInputMaster; }

    const PropertyNotifier& notifier_;
    std::atomic<float> volume_{1.0f};
};

}  // namespace sorven::audio
