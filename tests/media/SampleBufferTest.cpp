/*
 * Checks SampleBuffer, which carries either a picture or encoded or raw audio data together with
 * timing, sizes and a format description. Pictures derive their description from the pixel buffer,
 * while data samples are made from a BlockBuffer and a FormatDescription built beforehand.
 * Factories return a result that holds either the value or a MediaStatus, so the tests look at
 * error() for refused input. Data is shared where possible: a single block is handed out uncopied,
 * and muting one copy leaves the others as they were.
 */
#include <gtest/gtest.h>

#include "kit/core/Log.h"
#include "kit/media/MediaStatus.h"
#include "kit/media/SampleBuffer.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

ByteBuffer bytes(std::initializer_list<std::uint8_t> values) { return ByteBuffer(std::vector<std::uint8_t>(values)); }

TEST(SampleBuffer, WrapsAPictureWithOrWithoutTiming) {
    const auto picture = *PixelBuffer::create(PixelFormat::nv12FullRange, 64, 36);
    const auto untimed = SampleBuffer::make(picture, std::nullopt);
    ASSERT_TRUE(untimed);
    // Missing timing is stored as one invalid entry, not as an empty list, so the time getters
    // below have something to answer with.
    EXPECT_EQ(untimed->timing(), std::vector<SampleTimingInfo>{SampleTimingInfo::invalid()});
    EXPECT_FALSE(untimed->presentationTimeStamp().isValid());
    EXPECT_FALSE(untimed->duration().isValid());
    EXPECT_FALSE(untimed->decodeTimeStamp().isValid());
    EXPECT_TRUE(untimed->imageBuffer()->sharesPixelsWith(picture));
    EXPECT_EQ(untimed->numSamples(), 1);
    const auto& format = *untimed->formatDescription();
    EXPECT_EQ(format.mediaType(), MediaType::video);
    // The subtype of a picture is its pixel format code.
    EXPECT_EQ(format.mediaSubType(), fourCharCode("420f"));
    EXPECT_EQ(format.dimensions(), (Size<std::int32_t>{64, 36}));
    EXPECT_EQ(format.colorDescription(), ColorDescription{});
    // A picture sample has no block data, so neither the raw nor the encoded view exists.
    EXPECT_FALSE(untimed->dataBuffer());
    EXPECT_FALSE(untimed->encodedData());
    EXPECT_FALSE(untimed->data());  // planar: no single run of rows

    const SampleTimingInfo timing{MediaTime::make(1, 30), MediaTime::make(90, 30), MediaTime::invalidTime()};
    const auto timed = SampleBuffer::wrap(*PixelBuffer::create(PixelFormat::bgra, 4, 2), timing);
    ASSERT_TRUE(timed);
    // Times compare by value and not by their parts: 90/30 and 3/1 are both three seconds.
    EXPECT_EQ(timed->presentationTimeStamp(), MediaTime::make(3, 1));
    EXPECT_EQ(timed->duration(), MediaTime::make(1, 30));
    // The bytes of a one-plane picture are its two rows with their padding, so the size is not
    // simply 4 * 4 * 2.
    EXPECT_EQ(timed->data()->size(), timed->imageBuffer()->bytesPerRow() * 2);
    EXPECT_FALSE(timed->attachments().notSync);
}

// An encoded frame whose units arrived in pieces reads back whole.
TEST(SampleBuffer, EncodedDataGathersSplitBlocks) {
    const auto format = FormatDescription::makeVideo(VideoCodecType::hevc, {1920, 1080},
                                                     {bytes({0x40, 1}), bytes({0x42, 1}), bytes({0x44, 1})});
    ASSERT_TRUE(format);
    // Two units with 4-byte lengths in front, cut at awkward places: length 2 in one block, its
    // bytes 0x26 and 1 in the next, then length 1 and 0x02 together. The blocks add up to 4 + 2 +
    // 0 + 5 = 11 bytes, the sample size passed below.
    BlockBuffer data(std::vector<ByteBuffer>{bytes({0, 0, 0, 2}), bytes({0x26, 1}), {}, bytes({0, 0, 0, 1, 0x02})});
    EXPECT_EQ(data.blocks().size(), 3u);  // the empty block is dropped
    EXPECT_FALSE(data.isContiguous());
    auto sample = SampleBuffer::make(data, *format, 1, {}, {11});
    ASSERT_TRUE(sample);
    sample->attachments().notSync = true;
    const auto encoded = sample->encodedData();
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, bytes({0, 0, 0, 2, 0x26, 1, 0, 0, 0, 1, 0x02}));
    std::uint8_t middle[3];
    // Offset 3 is the last byte of the first block, so the copy has to cross into the second one.
    EXPECT_TRUE(data.copyBytes(3, 3, middle));
    EXPECT_EQ(std::vector(middle, middle + 3), (std::vector<std::uint8_t>{2, 0x26, 1}));
    // 9 + 3 = 12 runs past the 11 bytes, and the copy is refused as a whole.
    EXPECT_FALSE(data.copyBytes(9, 3, middle));
    EXPECT_TRUE(sample->attachments().notSync);

    // One block is handed out as it is, not copied.
    const auto single = bytes({1, 2, 3});
    const auto whole = SampleBuffer::make(BlockBuffer(single), *format, 1, {});
    // Comparing addresses, not contents, is what proves that nothing was copied.
    EXPECT_EQ(whole->encodedData()->data(), single.data());
}

TEST(SampleBuffer, MutingZeroesThisCopysDataOnly) {
    test::configureConstantsForTests();
    // Two mono samples of 4 bytes each account for the 8 bytes below.
    const auto format = FormatDescription::makeAudio(AudioStreamDescription::float32(44100, 1, true));
    const auto samples = bytes({1, 2, 3, 4, 5, 6, 7, 8});
    auto sample = *SampleBuffer::make(BlockBuffer(samples), *format, 2, {});
    // Copied before muting, while both still share the same data.
    const auto copy = sample;
    // mute returns an optional error, so an empty result means success.
    EXPECT_FALSE(sample.mute());
    EXPECT_EQ(*sample.encodedData(), ByteBuffer(std::vector<std::uint8_t>(8, 0)));
    EXPECT_EQ(*copy.encodedData(), samples);

    auto picture = *SampleBuffer::make(*PixelBuffer::create(PixelFormat::bgra, 2, 2), std::nullopt);
    // Muting a picture reports an error and must not create a data buffer on the way.
    EXPECT_EQ(picture.mute(), MuteError::noDataBuffer);
    EXPECT_FALSE(picture.dataBuffer());
}

TEST(SampleBuffer, SeesAudioAsOneBufferOrOneBufferPerChannel) {
    // Three samples of 4 bytes in 6 channels make 72 bytes. Each byte holds its own index, so a
    // slice taken at the wrong offset shows.
    std::vector<std::uint8_t> raw(3 * 4 * 6);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i);
    const ByteBuffer data(raw);

    const auto interleaved = FormatDescription::makeAudio(AudioStreamDescription::float32(48000, 6, true));
    const auto list = SampleBuffer::make(BlockBuffer(data), *interleaved, 3, {})->audioBufferList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->buffers.size(), 1u);
    EXPECT_EQ(list->buffers[0].numberChannels, 6u);
    // Interleaved sound stays in one buffer that spans all the data.
    EXPECT_EQ(list->buffers[0].data, data);

    const auto planar = FormatDescription::makeAudio(AudioStreamDescription::float32(48000, 6, false));
    const auto channels = SampleBuffer::make(BlockBuffer(data), *planar, 3, {})->audioBufferList();
    ASSERT_TRUE(channels);
    ASSERT_EQ(channels->buffers.size(), 6u);
    EXPECT_EQ(channels->buffers[5].numberChannels, 1u);
    // A channel is one run of 3 * 4 = 12 bytes, so the sixth starts at 5 * 12 = 60 and ends
    // exactly at 72.
    EXPECT_EQ(channels->buffers[5].data, data.slice(60, 12));

    // Fewer bytes than the samples need; no description; no data.
    EXPECT_EQ(SampleBuffer::make(BlockBuffer(data), *planar, 4, {})->audioBufferList().error(),
              MediaStatus::dataTooShort);
    EXPECT_EQ(SampleBuffer::make(BlockBuffer(data), std::nullopt, 3, {})->audioBufferList().error(),
              MediaStatus::requiredParameterMissing);
    EXPECT_EQ(SampleBuffer::make(std::nullopt, *planar, 3, {})->audioBufferList().error(),
              MediaStatus::requiredParameterMissing);
    // With this count, samples times bytes no longer fits in 64 bits, and a wrapped product could
    // look small enough. The answer has to be the same as for four samples, which need 96 bytes.
    EXPECT_EQ(SampleBuffer::make(BlockBuffer(data), *planar, INT64_MAX, {})->audioBufferList().error(),
              MediaStatus::dataTooShort);
}

TEST(SampleBuffer, RefusesCountsThatDoNotMatch) {
    const SampleTimingInfo t{};
    // Timings and sizes may be given per sample, once for all samples, or not at all. Any other
    // number of entries is refused, as with two for three samples below.
    EXPECT_TRUE(SampleBuffer::make(std::nullopt, std::nullopt, 3, {t, t, t}, {4, 4, 4}));
    EXPECT_TRUE(SampleBuffer::make(std::nullopt, std::nullopt, 3, {t}, {4}));
    EXPECT_EQ(SampleBuffer::make(std::nullopt, std::nullopt, 3, {t, t}).error(), MediaStatus::invalidParameter);
    EXPECT_EQ(SampleBuffer::make(std::nullopt, std::nullopt, 3, {}, {1, 2}).error(), MediaStatus::invalidParameter);
    EXPECT_EQ(SampleBuffer::make(std::nullopt, std::nullopt, -1, {}).error(), MediaStatus::invalidParameter);
}

TEST(FormatDescription, DescribesVideoAndAudioAndRefusesNonsense) {
    const auto hevc = FormatDescription::makeVideo(VideoCodecType::hevc, {1920, 1080}, {bytes({1}), bytes({2})});
    ASSERT_TRUE(hevc);
    EXPECT_EQ(hevc->mediaSubType(), fourCharCode("hvc1"));
    EXPECT_EQ(hevc->parameterSetCount(), 2u);
    EXPECT_EQ(*hevc->parameterSet(1), bytes({2}));
    // An index past the last parameter set gives an empty result.
    EXPECT_FALSE(hevc->parameterSet(2));
    EXPECT_EQ(hevc->nalUnitHeaderLength(), 4);
    EXPECT_EQ(hevc->audioStreamDescription(), nullptr);
    EXPECT_EQ(*hevc, *FormatDescription::makeVideo(VideoCodecType::hevc, {1920, 1080}, {bytes({1}), bytes({2})}));
    // Equality looks into the parameter sets: one differing byte makes two descriptions of the
    // same codec and size unequal.
    EXPECT_FALSE(*hevc == *FormatDescription::makeVideo(VideoCodecType::hevc, {1920, 1080}, {bytes({1}), bytes({3})}));
    EXPECT_EQ(FormatDescription::makeVideo(VideoCodecType::h264, {0, 1080}).error(), MediaStatus::invalidParameter);
    // The last argument is the length of the NAL unit header, 4 when left out; 3 is refused.
    EXPECT_EQ(FormatDescription::makeVideo(VideoCodecType::h264, {64, 64}, {}, 3).error(),
              MediaStatus::invalidParameter);

    const auto pcm = AudioStreamDescription::float32(44100, 2, false);
    const auto audio = FormatDescription::makeAudio(pcm);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->mediaType(), MediaType::audio);
    EXPECT_EQ(audio->mediaSubType(), fourCharCode("lpcm"));
    EXPECT_EQ(*audio->audioStreamDescription(), pcm);
    // In non-interleaved sound a frame counts the bytes of one channel, so two float channels
    // still give 4 and not 8.
    EXPECT_EQ(audio->audioStreamDescription()->bytesPerFrame, 4u);
    EXPECT_FALSE(audio->audioStreamDescription()->isInterleaved());

    // The bad inputs are a zero rate, a rate that is not a number, no channels, 65 channels and
    // linear PCM with zeros where its sizes belong. NaN needs its own case because it compares
    // false with everything, so a plain test for rate <= 0 lets it through.
    for (const auto bad :
         {AudioStreamDescription::float32(0, 2, true), AudioStreamDescription::float32(NAN, 2, true),
          AudioStreamDescription::float32(44100, 0, true), AudioStreamDescription::float32(44100, 65, true),
          AudioStreamDescription{44100, AudioFormatID::linearPCM, 0, 0, 1, 0, 2, 16}}) {
        EXPECT_EQ(FormatDescription::makeAudio(bad).error(), MediaStatus::invalidParameter);
    }
    // A compressed format may leave such fields at zero, so AAC passes with them.
    const AudioStreamDescription aac{44100, AudioFormatID::aac, 0, 0, 1024, 0, 2, 0};
    EXPECT_TRUE(FormatDescription::makeAudio(aac, bytes({0x12, 0x10})));
}

}  // namespace
}  // namespace sorven
