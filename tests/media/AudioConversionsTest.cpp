/*
 * Builds small sample buffers whose values tell frame and channel apart, passes them through the
 * audio conversions, and compares formats, bytes, times and errors with values worked out by hand.
 * The helpers turn floats into a sample buffer and bytes back into floats, so a wrong channel or
 * order shows up directly in the numbers. The fixture subscribes to the log while each test runs,
 * because some conversions report a failure or an unusual format there as well as through their
 * result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "kit/core/Log.h"
#include "kit/media/AudioConversions.h"
#include "kit/media/MediaStatus.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

// Frames of float samples where sample (frame f, channel c) is f * 10 + c.
std::vector<float> interleavedSamples(std::uint32_t frames, std::uint32_t channels) {
    std::vector<float> samples;
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (std::uint32_t c = 0; c < channels; ++c) samples.push_back(static_cast<float>(f * 10 + c));
    }
    return samples;
}

// The same values laid out channel by channel. For two frames of two channels this gives 0, 10, 1,
// 11, where the interleaved form gives 0, 1, 10, 11.
std::vector<float> planarSamples(std::uint32_t frames, std::uint32_t channels) {
    std::vector<float> samples;
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::uint32_t f = 0; f < frames; ++f) samples.push_back(static_cast<float>(f * 10 + c));
    }
    return samples;
}

// The frame count is passed apart from the samples and is not checked against them, so a test can
// declare more frames than there is data. The planar or interleaved layout must match the flag,
// since the bytes are copied as they come.
SampleBuffer pcmSample(const std::vector<float>& samples, std::uint32_t frames, std::uint32_t channels,
                       bool interleaved, MediaTime time = MediaTime::make(7, 10)) {
    const auto format = FormatDescription::makeAudio(AudioStreamDescription::float32(44100, channels, interleaved));
    std::vector<std::uint8_t> bytes(samples.size() * sizeof(float));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    const SampleTimingInfo timing{MediaTime::make(1, 44100), time, MediaTime::invalidTime()};
    return *SampleBuffer::make(BlockBuffer(ByteBuffer(std::move(bytes))), *format, frames, {timing});
}

// Copying avoids reading floats through a byte pointer that may not be aligned for them. Bytes at
// the end that do not fill a whole float are left out.
std::vector<float> floatsOf(std::span<const std::uint8_t> bytes) {
    std::vector<float> values(bytes.size() / sizeof(float));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

class AudioConversions : public ::testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }

    // Returns a copy made under the lock, so a test can go through the entries while more are
    // being logged.
    std::vector<Log::Entry> logged() {
        std::lock_guard guard(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::vector<Log::Entry> entries_;
    // Declared last, so the subscription begins once the mutex and the list exist and is destroyed
    // before them. Moved above them, it could deliver an entry into members that are not there.
    Cancellable logs_ = Log::logs().sink([this](const Log::Entry& entry) {
        std::lock_guard guard(mutex_);
        entries_.push_back(entry);
    });
};

TEST_F(AudioConversions, PCMKeepsAtMostTheFirstTwoChannels) {
    // Six channels, one buffer each: the first two buffers.
    const auto six = pcmFrom(pcmSample(planarSamples(4, 6), 4, 6, false));
    ASSERT_TRUE(six);
    EXPECT_EQ(six->format().channelCount(), 2u);
    EXPECT_EQ(six->frameLength(), 4u);
    ASSERT_EQ(six->bufferCount(), 2u);
    // Channel 0 of frames 0 to 3 is 0, 10, 20, 30. Channel 1 is the same plus one, and a value
    // ending in 2 to 5 would come from a channel that should have been dropped.
    EXPECT_EQ(floatsOf(six->buffer(0)), (std::vector<float>{0, 10, 20, 30}));
    EXPECT_EQ(floatsOf(six->buffer(1)), (std::vector<float>{1, 11, 21, 31}));

    // Six interleaved channels: the first two samples of every frame, in a
    // buffer whose frames are two samples long.
    const auto mixed = pcmFrom(pcmSample(interleavedSamples(4, 6), 4, 6, true));
    ASSERT_TRUE(mixed);
    // Two floats of 4 bytes make 8, while a source frame of six channels takes 24. The kept
    // samples are packed together and not left at their old distance.
    EXPECT_EQ(mixed->format().streamDescription().bytesPerFrame, 8u);
    ASSERT_EQ(mixed->bufferCount(), 1u);
    EXPECT_EQ(floatsOf(mixed->buffer(0)), (std::vector<float>{0, 1, 10, 11, 20, 21, 30, 31}));

    // Two channels is an upper limit: mono stays mono and is not doubled.
    const auto mono = pcmFrom(pcmSample(interleavedSamples(3, 1), 3, 1, true));
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->format().channelCount(), 1u);
    EXPECT_EQ(floatsOf(mono->buffer(0)), (std::vector<float>{0, 10, 20}));
}

// The short buffer holds 2 stereo frames, 16 bytes, but declares 3, which need 24. The last case
// has no data at all and still fails on its count of 1,073,741,824 frames, so the count is refused
// before the length of the data matters.
TEST_F(AudioConversions, PCMFailuresSayWhy) {
    auto noFormat = *SampleBuffer::make(BlockBuffer(ByteBuffer(std::vector<std::uint8_t>(8))), std::nullopt, 2, {});
    EXPECT_EQ(pcmFrom(noFormat).error(), PcmConversionError::noFormatDesciption);
    EXPECT_EQ(compressedFrom(noFormat).error(), PcmConversionError::noFormatDesciption);
    EXPECT_EQ(audioBufferFrom(noFormat).error(), PcmConversionError::noFormatDesciption);
    // More frames than the data holds: the sample buffer's own error.
    EXPECT_EQ(pcmFrom(pcmSample(interleavedSamples(2, 2), 3, 2, true)).error(), MediaStatus::dataTooShort);
    // A frame count no buffer is made for.
    EXPECT_EQ(pcmFrom(pcmSample({}, 1u << 30, 2, true)).error(), PcmConversionError::couldNotCreateBuffer);
}

TEST_F(AudioConversions, CompressedAudioIsOnePacketOfAllItsBytesAndLogsItsTypeOnce) {
    const AudioStreamDescription aac{44100, AudioFormatID::aac, 0, 0, 1024, 0, 6, 0};
    const auto format = FormatDescription::makeAudio(aac);
    // The packet arrives in two blocks; both end up in the one buffer.
    BlockBuffer data(std::vector<ByteBuffer>{ByteBuffer::copy(std::string_view("\x21\x10\x05")),
                                             ByteBuffer::copy(std::string_view("\x80\x01"))});
    const auto sample = *SampleBuffer::make(data, *format, 1, {});
    for (int i = 0; i < 3; ++i) {
        auto converted = audioBufferFrom(sample);
        ASSERT_TRUE(converted);
        const auto& compressed = std::get<CompressedAudioBuffer>(converted.value());
        EXPECT_EQ(compressed.packetCount(), 1u);
        // Three bytes from the first block and two from the second.
        EXPECT_EQ(compressed.byteLength(), 5u);
        EXPECT_EQ(std::vector(compressed.data().begin(), compressed.data().end()),
                  (std::vector<std::uint8_t>{0x21, 0x10, 0x05, 0x80, 0x01}));
    }
    // The log belongs to the whole process, so the test counts only warnings with exactly this
    // text and ignores other entries.
    int warnings = 0;
    for (const auto& entry : logged()) {
        warnings += entry.level == Log::Level::warning && entry.message == "Audio buffer has subType: 1633772320";
    }
    EXPECT_EQ(warnings, 3);  // every call is published; the once option writes it once

    // The same function chooses by format: PCM gives the other alternative of the result and not a
    // packet.
    auto pcm = audioBufferFrom(pcmSample(interleavedSamples(2, 2), 2, 2, true));
    ASSERT_TRUE(pcm);
    EXPECT_TRUE(std::holds_alternative<PCMAudioBuffer>(pcm.value()));
}

TEST_F(AudioConversions, SampleBuffersFromPCMCarryOneSampleDurationAndACopy) {
    auto pcm = *pcmFrom(pcmSample(planarSamples(3, 2), 3, 2, false));
    const auto sample = makeSampleBuffer(pcm, MediaTime::make(5, 1));
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->numSamples(), 3);
    // This is the length of one sample, not of the buffer, whose three samples together last
    // 3/44100 of a second.
    EXPECT_EQ(sample->duration(), MediaTime::make(1, 44100));
    EXPECT_EQ(sample->presentationTimeStamp(), MediaTime::make(5, 1));
    EXPECT_FALSE(sample->decodeTimeStamp().isValid());
    EXPECT_EQ(*sample->formatDescription()->audioStreamDescription(), pcm.format().streamDescription());
    // The two channel buffers are placed one after the other in a single block: 0, 10, 20 for the
    // first channel, then 1, 11, 21 for the second.
    EXPECT_EQ(floatsOf(sample->encodedData()->span()), (std::vector<float>{0, 10, 20, 1, 11, 21}));
    // The first float is 0, whose bytes are all zero, so changing a single byte of it would be
    // seen in the next check if the memory were shared.
    pcm.mutableBuffer(0)[0] = 0xFF;  // a copy: the sample buffer does not change
    EXPECT_EQ(floatsOf(sample->encodedData()->span())[0], 0.0f);
}

TEST_F(AudioConversions, WithMaxTwoChannels) {
    const auto stereo = pcmSample(interleavedSamples(4, 2), 4, 2, true);
    const auto same = withMaxTwoChannels(stereo);
    ASSERT_TRUE(same);
    // Comparing addresses and not values shows that audio already within the limit is passed on
    // without a copy.
    EXPECT_EQ(same->encodedData()->data(), stereo.encodedData()->data());  // the very same data

    // The time differs from the helper's default of 7/10, so the check below proves that it was
    // carried over from the source.
    const auto six = withMaxTwoChannels(pcmSample(planarSamples(4, 6), 4, 6, false, MediaTime::make(33, 10)));
    ASSERT_TRUE(six);
    EXPECT_EQ(six->formatDescription()->audioStreamDescription()->channelsPerFrame, 2u);
    EXPECT_EQ(six->presentationTimeStamp(), MediaTime::make(33, 10));
    EXPECT_EQ(floatsOf(six->encodedData()->span()), (std::vector<float>{0, 10, 20, 30, 1, 11, 21, 31}));

    const AudioStreamDescription aac{44100, AudioFormatID::aac, 0, 0, 1024, 0, 6, 0};
    const auto compressed = *SampleBuffer::make(BlockBuffer(ByteBuffer::copy(std::string_view("ab"))),
                                                *FormatDescription::makeAudio(aac), 1, {});
    // Compressed audio is refused and not reduced, since the function handles linear PCM only. A
    // buffer without a format is refused the same way, and its message says nil in place of a
    // type.
    EXPECT_FALSE(withMaxTwoChannels(compressed));
    const auto unformatted = *SampleBuffer::make(std::nullopt, std::nullopt, 0, {});
    EXPECT_FALSE(withMaxTwoChannels(unformatted));
    // One frame of six floats is 24 bytes, while the four declared frames need 96.
    const auto broken = pcmSample(planarSamples(1, 6), 4, 6, false);  // fewer bytes than frames
    EXPECT_FALSE(withMaxTwoChannels(broken));
    // The whole list is compared, so each of the three failures above must log exactly one error,
    // in the order of the calls, and the two successful conversions none.
    std::vector<std::string> errors;
    for (const auto& entry : logged()) {
        if (entry.level == Log::Level::error) errors.push_back(entry.message);
    }
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "CMSampleBuffer is not linearPCM: 1633772320", "CMSampleBuffer is not linearPCM: nil",
                          "Failed to make AVAudioPCMBuffer from CMSampleBuffer: data too short"}));
}

}  // namespace
}  // namespace sorven
