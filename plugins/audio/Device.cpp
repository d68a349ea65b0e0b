/*
 * Builds the table of properties the device answers and controls the life of its loop-back ring.
 * `startIO` and `stopIO` count starts under `ioMutex_`: going from 0 to 1 makes the ring and
 * anchors the clock, and going back to 0 frees it through `releaseRing`. The I/O thread reads the
 * ring pointer without the mutex, so it is published and withdrawn through atomics, with
 * `ringUsers_` holding off the delete.
 */
#include "plugins/audio/Device.h"

#include <cerrno>
#include <limits>
#include <thread>
#include <vector>

#include "kit/core/Constants.h"
#include "kit/platform/Mutex.h"
#include "plugins/audio/AudioConfiguration.h"

namespace sorven::audio {

using plugin::fourCC;
using plugin::Property;
using plugin::PropertyQuery;
using plugin::PropertyValue;
using plugin::RefPtr;

// The registry and the host time are kept as references, so both must outlive the device.
Device::Device(Setup setup)
    : AudioObject(AudioObjectIdentifier::device, Kind::device),
      objects_(setup.objects),
      hostTime_(setup.hostTime),
      ticksPerFrame_(setup.ticksPerFrame),
      channelCount_(setup.channelCount),
      iconURL_(std::move(setup.iconURL)) {}

// Frees a ring left by starts without matching stops; deleting null does nothing. It does not wait
// as `releaseRing` does, so no I/O cycle may be running by now.
Device::~Device() { delete ring_.exchange(nullptr); }

plugin::PropertyTable Device::makeProperties() {
    const auto& constants = Constants::conditionalConstants();
    auto* self = this;
    const auto id = [](AudioObjectIdentifier object) { return rawValue(object); };
    using enum AudioObjectIdentifier;

    std::vector<AudioChannelDescription> channels;
    for (std::uint32_t i = 0; i < channelCount_; ++i) channels.push_back({i + 1, 0, {0, 0, 0}});

    plugin::PropertyTable table;
    table.add(fourCC("bcls"), Property::constant(PropertyValue::uint32(fourCC("aobj"))));
    table.add(fourCC("clas"), Property::constant(PropertyValue::uint32(fourCC("adev"))));
    table.add(fourCC("stdv"), Property::constant(PropertyValue::uint32(id(plugin))));
    table.add(fourCC("lmak"), Property::constant(PropertyValue::text(constants.Manufacturer)));
    table.add(fourCC("lnam"), Property::constant(PropertyValue::text(constants.HALname)));
    // The scope picks the half of the device: input gives 4, 5, 6, output gives 8, 9, 10, and
    // global gives all six in that order. Another scope gets an empty list, not an error.
    table.add(
        fourCC("ownd"), Property::computed([id](const PropertyQuery& query) {
            switch (query.scope) {
                case SORVEN_AUDIO_SCOPE_INPUT:
                    return PropertyValue::uint32Array({id(streamInput), id(volumeInputMaster), id(muteInputMaster)});
                case SORVEN_AUDIO_SCOPE_OUTPUT:
                    return PropertyValue::uint32Array({id(streamOutput), id(volumeOutputMaster), id(muteOutputMaster)});
                case SORVEN_AUDIO_SCOPE_GLOBAL:
                    return PropertyValue::uint32Array({id(streamInput), id(volumeInputMaster), id(muteInputMaster),
                                                       id(streamOutput), id(volumeOutputMaster), id(muteOutputMaster)});
                default: return PropertyValue::uint32Array({});
            }
        }));
    // Both identifiers come from the name without its spaces, so renaming the device changes them:
    // "My Device" gives "MyDevice_UID" and "MyDevice_ModelUID".
    table.add(fourCC("uid "), Property::constant(PropertyValue::text(deviceUID(constants.HALname))));
    table.add(fourCC("muid"), Property::constant(PropertyValue::text(modelUID(constants.HALname))));
    table.add(fourCC("stm#"), Property::computed([id](const PropertyQuery& query) {
                  switch (query.scope) {
                      case SORVEN_AUDIO_SCOPE_INPUT: return PropertyValue::uint32Array({id(streamInput)});
                      case SORVEN_AUDIO_SCOPE_OUTPUT: return PropertyValue::uint32Array({id(streamOutput)});
                      case SORVEN_AUDIO_SCOPE_GLOBAL:
                          return PropertyValue::uint32Array({id(streamInput), id(streamOutput)});
                      default: return PropertyValue::uint32Array({});
                  }
              }));
    // Ignores the scope: the list is 5, 6, 9, 10 for each query.
    table.add(fourCC("ctrl"), Property::computed([id]() {
                  return PropertyValue::uint32Array(
                      {id(volumeInputMaster), id(muteInputMaster), id(volumeOutputMaster), id(muteOutputMaster)});
              }));
    table.add(fourCC("nsrt"), Property::constant(PropertyValue::float64(kSampleRate)));
    table.add(fourCC("nsr#"), Property::constant(PropertyValue::valueRangeArray({{kSampleRate, kSampleRate}})));
    table.add(fourCC("saft"), Property::constant(PropertyValue::uint32(0)));
    table.add(fourCC("ltnc"), Property::constant(PropertyValue::uint32(0)));
    table.add(fourCC("tran"), Property::constant(PropertyValue::uint32(fourCC("virt"))));
    table.add(fourCC("hidn"), Property::constant(PropertyValue::uint32(0)));
    table.add(fourCC("dflt"), Property::constant(PropertyValue::uint32(1)));
    table.add(fourCC("sflt"), Property::constant(PropertyValue::uint32(1)));
    // The application that configures the device is the desktop application.
    table.add(fourCC("capp"), Property::constant(PropertyValue::text(constants.AppBundleIdentifier)));
    table.add(fourCC("srnd"), Property::constant(PropertyValue::channelLayout(0, 0, std::move(channels))));
    table.add(fourCC("clkd"), Property::constant(PropertyValue::uint32(0)));
    table.add(fourCC("akin"), Property::constant(PropertyValue::uint32(id(device))));
    table.add(fourCC("livn"), Property::constant(PropertyValue::uint32(1)));
    // Computed, as the answer changes with start and stop. `isRunning` takes `ioMutex_`, so a
    // request waits while either is in progress; the value is 1 however many starts are open.
    table.add(fourCC("goin"),
              Property::computed([self]() { return PropertyValue::uint32(self->isRunning() ? 1 : 0); }));
    // A missing icon file leaves the property out; everything else is answered.
    if (iconURL_)
        table.add(
            fourCC("icon"),
            Property::constant(PropertyValue::url(RefPtr::adopt(plugin::makeText(*iconURL_, SORVEN_REF_TYPE_URL)))));
    table.add(fourCC("dch2"), Property::constant(PropertyValue::uint32Array({1, 2})));
    table.add(fourCC("ring"), Property::constant(PropertyValue::uint32(kRingBufferSize)));
    table.add(fourCC("cstb"), Property::constant(PropertyValue::uint32(1)));
    return table;
}

std::int32_t Device::startIO() {
    MutexLock lock(ioMutex_);
    // Refuses instead of wrapping to 0, which would make a running device look stopped.
    if (ioCount_ == std::numeric_limits<std::uint64_t>::max()) return SORVEN_AUDIO_ERROR_ILLEGAL_OPERATION;
    // Later starts only count: start, start, stop, stop takes the count through 1, 2, 1, 0 with
    // one ring throughout.
    if (ioCount_ > 0) {
        ++ioCount_;
        return 0;
    }
    // Made here, before the I/O thread runs, so the cycle never allocates.
    auto ring = RingBuffer::make(kRingBufferSize, channelCount_);
    // The count is still 0 here, so a failed allocation leaves the device stopped and a later
    // start can try again.
    if (!ring) return -ENOMEM;
    ioCount_ = 1;
    timestampCount_.store(0, std::memory_order_relaxed);
    referenceTime_.store(hostTime_.now(), std::memory_order_relaxed);
    releaseRing();  // none is left after the last stop; replaced if there were
    // Published last, so a thread that picks up this ring with an acquiring load also sees the
    // time stamp count and anchor stored above.
    ring_.store(ring.release(), std::memory_order_seq_cst);
    return 0;
}

std::int32_t Device::stopIO() {
    MutexLock lock(ioMutex_);
    // A stop without a start is an error; decrementing would wrap the unsigned count to its
    // maximum.
    if (ioCount_ == 0) return SORVEN_AUDIO_ERROR_ILLEGAL_OPERATION;
    if (ioCount_ == 1) {
        ioCount_ = 0;
        releaseRing();
        return 0;
    }
    --ioCount_;
    return 0;
}

void Device::releaseRing() {
    // Withdraw first, then read the user count: in the other order a cycle could begin after the
    // count read 0 and still pick up the ring. A write and a read of different atomics keep that
    // order only with sequential consistency.
    RingBuffer* ring = ring_.exchange(nullptr, std::memory_order_seq_cst);
    // An I/O cycle that picked the ring up before the exchange finishes with
    // it first; this thread is not a real-time one and may wait.
    while (ringUsers_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    delete ring;
}

bool Device::isRunning() const {
    MutexLock lock(ioMutex_);
    return ioCount_ != 0;
}

std::optional<bool> Device::ringIsClear() const {
    // Start and stop hold this mutex while they replace or free the ring, so it cannot vanish
    // during the check.
    MutexLock lock(ioMutex_);
    const RingBuffer* ring = ring_.load(std::memory_order_acquire);
    if (!ring) return std::nullopt;
    return ring->isClear();
}

}  // namespace sorven::audio
