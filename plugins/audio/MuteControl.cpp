/*
 * Keeps one on/off flag and shows it to the host as a property table. A host write to 'bcvl' goes
 * through setMuted, which reports a change to the notifier, while the device's transfers read the
 * same flag through isMuted.
 */
#include "plugins/audio/MuteControl.h"

namespace sorven::audio {

using plugin::fourCC;
using plugin::Property;
using plugin::PropertyValue;

MuteControl::MuteControl(AudioObjectIdentifier id, const PropertyNotifier& notifier)
    : AudioObject(id, Kind::muteControl), notifier_(notifier) {}

void MuteControl::setMuted(bool muted) {
    // Exchange reads and stores in one step, so when two threads mute at once only one of them
    // sees the old false and notifies.
    if (muted_.exchange(muted, std::memory_order_relaxed) == muted) return;
    const SorvenPropertyAddress address{fourCC("bcvl"), SORVEN_AUDIO_SCOPE_GLOBAL, 0};
    notifier_.propertiesChanged(id(), std::span(&address, 1));
}

plugin::PropertyTable MuteControl::makeProperties() {
    auto* self = this;
    plugin::PropertyTable table;
    table.add(fourCC("bcls"), Property::constant(PropertyValue::uint32(fourCC("togl"))));
    table.add(fourCC("clas"), Property::constant(PropertyValue::uint32(fourCC("mute"))));
    table.add(fourCC("stdv"), Property::constant(PropertyValue::uint32(rawValue(AudioObjectIdentifier::device))));
    table.add(fourCC("ownd"), Property::constant(PropertyValue::uint32Array({})));
    table.add(fourCC("cscp"), Property::constant(PropertyValue::uint32(isInput() ? SORVEN_AUDIO_SCOPE_INPUT
                                                                                 : SORVEN_AUDIO_SCOPE_OUTPUT)));
    table.add(fourCC("celm"), Property::constant(PropertyValue::uint32(0)));
    // Any non-zero value mutes and reads back as 1: after writing 5 the host gets 1.
    table.add(fourCC("bcvl"),
              Property::settable<std::uint32_t>([self]() { return PropertyValue::uint32(self->isMuted() ? 1 : 0); },
                                                [self](std::uint32_t value) { self->setMuted(value != 0); }));
    return table;
}

}  // namespace sorven::audio
