/*
 * Describes one stream of the device to the host as a table of properties. Two static helpers
 * compute the sample format from the channel count, the ranged form wrapping the basic one, so the
 * four format properties agree. The other answers are fixed when the table is built, except the
 * active flag, which is read and written live through the stream's atomic.
 */
#include "plugins/audio/Stream.h"

#include <string>

#include "kit/core/Constants.h"
#include "plugins/audio/AudioConfiguration.h"

namespace sorven::audio {

using plugin::fourCC;
using plugin::Property;
using plugin::PropertyValue;

namespace {
constexpr std::uint32_t kFormatFlagsFloatPacked = 0x1 | 0x8;  // float, packed, native byte order
}

Stream::Stream(AudioObjectIdentifier id, std::uint32_t channelCount)
    : AudioObject(id, Kind::stream), channelCount_(channelCount) {}

// A packet holds one frame, so both sizes are equal: 4 bytes per 32-bit sample times the
// interleaved channels. Two channels give 8 bytes per frame and per packet.
AudioStreamBasicDescription Stream::basicDescription(std::uint32_t channelCount) {
    AudioStreamBasicDescription format{};
    format.sampleRate = kSampleRate;
    format.formatID = fourCC("lpcm");
    format.formatFlags = kFormatFlagsFloatPacked;
    format.bytesPerPacket = 4 * channelCount;
    format.framesPerPacket = 1;
    format.bytesPerFrame = 4 * channelCount;
    format.channelsPerFrame = channelCount;
    format.bitsPerChannel = 32;
    format.reserved = 0;
    return format;
}

// Lowest and highest rate are the same value, so the range leaves the host a single rate to
// choose.
AudioStreamRangedDescription Stream::rangedDescription(std::uint32_t channelCount) {
    return AudioStreamRangedDescription{basicDescription(channelCount), AudioValueRange{kSampleRate, kSampleRate}};
}

// The format is computed once and copied into constants, which stays right because channelCount_
// is const. An id other than streamInput is described as an output.
plugin::PropertyTable Stream::makeProperties() {
    const auto& constants = Constants::conditionalConstants();
    const auto format = basicDescription(channelCount_);
    const auto ranged = rangedDescription(channelCount_);
    auto* self = this;
    plugin::PropertyTable table;
    table.add(fourCC("bcls"), Property::constant(PropertyValue::uint32(fourCC("aobj"))));
    table.add(fourCC("clas"), Property::constant(PropertyValue::uint32(fourCC("astr"))));
    table.add(fourCC("stdv"), Property::constant(PropertyValue::uint32(rawValue(AudioObjectIdentifier::device))));
    table.add(fourCC("lmak"), Property::constant(PropertyValue::text(constants.Manufacturer)));
    table.add(fourCC("ownd"), Property::constant(PropertyValue::uint32Array({})));
    table.add(fourCC("lnam"), Property::constant(PropertyValue::text(isInput() ? "Input" : "Output")));
    // Both closures keep a bare pointer to the stream, so the table must not be used after the
    // stream is gone. Any non-zero value turns the flag on and reads back as 1: setting 5 answers
    // 1.
    table.add(fourCC("sact"),
              Property::settable<std::uint32_t>([self]() { return PropertyValue::uint32(self->isActive() ? 1 : 0); },
                                                [self](std::uint32_t value) { self->setActive(value != 0); }));
    table.add(fourCC("sdir"), Property::constant(PropertyValue::uint32(isInput() ? 1 : 0)));
    table.add(fourCC("term"), Property::constant(PropertyValue::uint32(isInput() ? fourCC("micr") : fourCC("spkr"))));
    table.add(fourCC("schn"), Property::constant(PropertyValue::uint32(1)));
    table.add(fourCC("ltnc"), Property::constant(PropertyValue::uint32(0)));
    table.add(fourCC("sfmt"), Property::constant(PropertyValue::basicDescription(format)));
    table.add(fourCC("pft "), Property::constant(PropertyValue::basicDescription(format)));
    table.add(fourCC("sfma"), Property::constant(PropertyValue::rangedDescription(ranged)));
    table.add(fourCC("pfta"), Property::constant(PropertyValue::rangedDescription(ranged)));
    return table;
}

}  // namespace sorven::audio
