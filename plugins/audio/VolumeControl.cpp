/*
 * Keeps one volume as an atomic scalar and offers it to the host both as a scalar and in decibels.
 * Either setter ends in the same clamp, exchange and notification, so the two views cannot drift
 * apart: decibels are derived on each read and not stored. The two conversion properties use the
 * same curve but leave the stored volume alone.
 */
#include "plugins/audio/VolumeControl.h"

#include "plugins/audio/VolumeCurve.h"

namespace sorven::audio {

using plugin::fourCC;
using plugin::Property;
using plugin::PropertyQuery;
using plugin::PropertyValue;

// The notifier is kept by reference and must outlive the control.
VolumeControl::VolumeControl(AudioObjectIdentifier id, const PropertyNotifier& notifier)
    : AudioObject(id, Kind::volumeControl), notifier_(notifier) {}

// Clamping comes first so that the comparison works: not-a-number becomes 0, whereas stored as it
// is it would never equal itself and would notify on every set. At volume 1, setting 1.5 clamps to
// 1 and notifies nobody.
void VolumeControl::setScalar(float scalar) {
    const float value = clampScalar(scalar);
    // One exchange, so two threads setting at once notify once per change.
    if (volume_.exchange(value, std::memory_order_relaxed) == value) return;
    // One stored value backs both properties, so a change to it is reported for both, whichever
    // setter was used.
    const SorvenPropertyAddress addresses[] = {
        {fourCC("lcsv"), SORVEN_AUDIO_SCOPE_GLOBAL, 0},
        {fourCC("lcdv"), SORVEN_AUDIO_SCOPE_GLOBAL, 0},
    };
    notifier_.propertiesChanged(id(), addresses);
}

// For example, -70.5 dB gives sqrt(25.5 / 102) = 0.5. Rounding in the curve means the decibels
// read back can differ slightly from those set.
void VolumeControl::setDecibels(float decibels) { setScalar(decibelsToScalar(decibels)); }

// The closures for the two live values hold a bare pointer to this control, so the table must not
// be used once the control is gone.
plugin::PropertyTable VolumeControl::makeProperties() {
    auto* self = this;
    plugin::PropertyTable table;
    table.add(fourCC("bcls"), Property::constant(PropertyValue::uint32(fourCC("levl"))));
    table.add(fourCC("clas"), Property::constant(PropertyValue::uint32(fourCC("vlme"))));
    table.add(fourCC("stdv"), Property::constant(PropertyValue::uint32(rawValue(AudioObjectIdentifier::device))));
    table.add(fourCC("ownd"), Property::constant(PropertyValue::uint32Array({})));
    table.add(fourCC("cscp"), Property::constant(PropertyValue::uint32(isInput() ? SORVEN_AUDIO_SCOPE_INPUT
                                                                                 : SORVEN_AUDIO_SCOPE_OUTPUT)));
    table.add(fourCC("celm"), Property::constant(PropertyValue::uint32(0)));
    table.add(fourCC("lcsv"), Property::settable<float>([self]() { return PropertyValue::float32(self->volume()); },
                                                        [self](float scalar) { self->setScalar(scalar); }));
    table.add(fourCC("lcdv"),
              Property::settable<float>([self]() { return PropertyValue::float32(scalarToDecibels(self->volume())); },
                                        [self](float decibels) { self->setDecibels(decibels); }));
    table.add(fourCC("lcdr"), Property::constant(PropertyValue::valueRange({kMinDB, kMaxDB})));
    // The conversions read their input from the caller's buffer (0 while
    // only the size is asked) and answer in the same buffer.
    table.add(fourCC("lcsd"), Property::computed([](const PropertyQuery& query) {
                  // An input of 0.5 answers 0.25 x 102 - 96 = -70.5; the 0 of a size query simply
                  // gives -96.
                  return PropertyValue::float32(scalarToDecibels(query.input<float>()));
              }));
    table.add(fourCC("lcds"), Property::computed([](const PropertyQuery& query) {
                  return PropertyValue::float32(decibelsToScalar(query.input<float>()));
              }));
    return table;
}

}  // namespace sorven::audio
