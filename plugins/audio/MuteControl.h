// A mute control (identifier 6 for the input, 10 for the output). Setters
// run on any host thread and notify the host once per actual change; the
// I/O thread reads the flag with one atomic load.
#pragma once

#include <atomic>

#include "plugins/audio/AudioObject.h"
#include "plugins/audio/PropertyNotifier.h"

namespace sorven::audio {

class MuteControl final : public AudioObject {
public:
    MuteControl(AudioObjectIdentifier id, const PropertyNotifier& notifier);

    bool isMuted() const { return muted_.load(std::memory_order_relaxed); }
    // Store, and notify 'bcvl' when the value changed.
    void setMuted(bool muted);

private:
    plugin::PropertyTable makeProperties() override;
    bool isInput() const { return id() == AudioObjectIdentifier::muteInputMaster; }

    const PropertyNotifier& notifier_;
    std::atomic<bool> muted_{false};
};

}  // namespace sorven::audio
