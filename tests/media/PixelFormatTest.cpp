/*
 * Pins the pixel format tables: the names and numeric values of the codes, and how the planes of
 * the supported formats are laid out. Naming and layout are separate lookups over the same 32-bit
 * codes, and neither covers the other: some codes have a name but no layout, and some have a
 * layout but no name. An unnamed code reads as UNKNOWN, and one without a layout gives a null
 * pointer.
 */
#include <gtest/gtest.h>

#include <set>

#include "kit/media/PixelFormat.h"

namespace sorven {
namespace {

// The format codes are a wire and log format: pinned here value by value.
TEST(PixelFormat, NamesTheWellKnownCodesAndNothingElse) {
    // The names leave out the common kCVPixelFormatType_ prefix, which is added again when they
    // are compared.
    struct Case {
        std::uint32_t code;
        const char* name;
    };
    const Case cases[] = {
        {0x00000001, "1Monochrome"},
        {0x00000002, "2Indexed"},
        {0x00000004, "4Indexed"},
        {0x00000008, "8Indexed"},
        {0x00000021, "1IndexedGray_WhiteIsZero"},
        {0x00000022, "2IndexedGray_WhiteIsZero"},
        {0x00000024, "4IndexedGray_WhiteIsZero"},
        {0x00000028, "8IndexedGray_WhiteIsZero"},
        {0x00000010, "16BE555"},
        {0x4C353535, "16LE555"},   // 'L555'
        {0x35353531, "16LE5551"},  // '5551'
        {0x42353635, "16BE565"},   // 'B565'
        {0x4C353635, "16LE565"},   // 'L565'
        {0x00000018, "24RGB"},
        {0x32344247, "24BGR"},  // '24BG'
        {0x00000020, "32ARGB"},
        {0x42475241, "32BGRA"},  // 'BGRA'
        {0x41424752, "32ABGR"},  // 'ABGR'
        {0x52474241, "32RGBA"},  // 'RGBA'
        {0x62363461, "64ARGB"},  // 'b64a'
        {0x62343872, "48RGB"},   // 'b48r'
        {0x62333261, "32AlphaGray"},
        {0x62313667, "16Gray"},
        {0x5231306B, "30RGB"},  // 'R10k'
        {0x32767579, "422YpCbCr8"},
        {0x76343038, "4444YpCbCrA8"},
        {0x72343038, "4444YpCbCrA8R"},
        {0x79343038, "4444AYpCbCr8"},
        {0x79343136, "4444AYpCbCr16"},
        {0x76333038, "444YpCbCr8"},
        {0x76323136, "422YpCbCr16"},
        {0x76323130, "422YpCbCr10"},
        {0x76343130, "444YpCbCr10"},
        {0x79343230, "420YpCbCr8Planar"},           // 'y420'
        {0x66343230, "420YpCbCr8PlanarFullRange"},  // 'f420'
        {0x61327679, "422YpCbCr_4A_8BiPlanar"},
        {0x34323076, "420YpCbCr8BiPlanarVideoRange"},  // '420v'
        {0x34323066, "420YpCbCr8BiPlanarFullRange"},   // '420f' = 875704422
        {0x79757673, "422YpCbCr8_yuvs"},
        {0x79757666, "422YpCbCr8FullRange"},
        {0x4C303038, "OneComponent8"},
        {0x32433038, "TwoComponent8"},
        {0x77333072, "30RGBLEPackedWideGamut"},
        {0x4C303068, "OneComponent16Half"},   // 'L00h'
        {0x4C303066, "OneComponent32Float"},  // 'L00f'
        {0x32433068, "TwoComponent16Half"},
        {0x32433066, "TwoComponent32Float"},
        {0x52476841, "64RGBAHalf"},
        {0x52476641, "128RGBAFloat"},
        {0x67726234, "14Bayer_GRBG"},
        {0x72676734, "14Bayer_RGGB"},
        {0x62676734, "14Bayer_BGGR"},
        {0x67627234, "14Bayer_GBRG"},
    };
    // Collects the codes because a row pasted twice would still pass the name check; the set would
    // then hold fewer than 53.
    std::set<std::uint32_t> codes;
    for (const auto& c : cases) {
        EXPECT_EQ(pixelFormatName(c.code), std::string("kCVPixelFormatType_") + c.name) << fourCharCodeText(c.code);
        codes.insert(c.code);
    }
    EXPECT_EQ(codes.size(), 53u);  // no code twice
    // Decimal values as they appear in logs. The two nv12 codes differ by 16, the distance between
    // 'f' (0x66) and 'v' (0x76) in the last byte.
    EXPECT_EQ(pixelFormatCode(PixelFormat::nv12FullRange), 875704422u);
    EXPECT_EQ(pixelFormatCode(PixelFormat::nv12VideoRange), 875704438u);
    EXPECT_EQ(pixelFormatCode(PixelFormat::bgra), 1111970369u);

    // Besides plain unknown values, this list holds the four depth and disparity codes. Those
    // formats can be laid out, as the test below shows for 'hdep', but they have no entry among
    // the names.
    for (std::uint32_t other : {0u, 3u, 0x20202020u, fourCharCode("fdep"), fourCharCode("fdis"), fourCharCode("hdep"),
                                fourCharCode("hdis"), 0xFFFFFFFFu}) {
        EXPECT_EQ(pixelFormatName(other), "UNKNOWN") << fourCharCodeText(other);
    }
}

TEST(PixelFormat, LaysOutTheFormatsFramesAndMapsTravelIn) {
    struct Case {
        PixelFormat format;
        std::size_t planes;
        bool planar;
        bool yCbCr;
        // An entry gives bytes per pixel, then the horizontal and vertical shift. {2, 1, 1} is
        // interleaved chroma: two bytes per pixel, with width and height halved by a shift of one,
        // so 1920 x 1080 becomes 960 x 540. Planar chroma has the same shifts but one byte in each
        // of two planes.
        std::vector<PlaneLayout> layout;
        SampleType sample;
    };
    const Case cases[] = {
        {PixelFormat::nv12FullRange, 2, true, true, {{1, 0, 0}, {2, 1, 1}}, SampleType::unsignedByte},
        {PixelFormat::nv12VideoRange, 2, true, true, {{1, 0, 0}, {2, 1, 1}}, SampleType::unsignedByte},
        {PixelFormat::yuv420Planar, 3, true, true, {{1, 0, 0}, {1, 1, 1}, {1, 1, 1}}, SampleType::unsignedByte},
        {PixelFormat::bgra, 1, false, false, {{4, 0, 0}}, SampleType::unsignedByte},
        {PixelFormat::argb32, 1, false, false, {{4, 0, 0}}, SampleType::unsignedByte},
        {PixelFormat::oneComponent32Float, 1, false, false, {{4, 0, 0}}, SampleType::float32},
        {PixelFormat::oneComponent16Half, 1, false, false, {{2, 0, 0}}, SampleType::float16},
        {PixelFormat::depthFloat32, 1, false, false, {{4, 0, 0}}, SampleType::float32},
        {PixelFormat::disparityFloat32, 1, false, false, {{4, 0, 0}}, SampleType::float32},
        {PixelFormat::depthFloat16, 1, false, false, {{2, 0, 0}}, SampleType::float16},
        {PixelFormat::disparityFloat16, 1, false, false, {{2, 0, 0}}, SampleType::float16},
    };
    for (const auto& c : cases) {
        const auto* layout = pixelFormatLayout(c.format);
        // This has to stop the test, because the lines below read through the pointer.
        ASSERT_NE(layout, nullptr) << fourCharCodeText(pixelFormatCode(c.format));
        EXPECT_EQ(layout->planeCount, c.planes);
        EXPECT_EQ(layout->planar, c.planar);
        EXPECT_EQ(layout->yCbCr, c.yCbCr);
        EXPECT_EQ(layout->sampleType, c.sample);
        // Only the planes the format has are compared; the layout's unused slots are left open.
        for (std::size_t i = 0; i < c.planes; ++i) {
            EXPECT_EQ(layout->planes[i].bytesPerPixel, c.layout[i].bytesPerPixel);
            EXPECT_EQ(layout->planes[i].horizontalShift, c.layout[i].horizontalShift);
            EXPECT_EQ(layout->planes[i].verticalShift, c.layout[i].verticalShift);
        }
    }
    // Not every code is made of four characters: this one is the plain number 32, listed above as
    // 0x20.
    EXPECT_EQ(pixelFormatCode(PixelFormat::argb32), 32u);
    EXPECT_EQ(pixelFormatCode(PixelFormat::depthFloat16), fourCharCode("hdep"));
    // The lookup also takes a raw code. This one is named 422YpCbCr8 above and still has no
    // layout, which is why PixelBuffer::create refuses it.
    EXPECT_EQ(pixelFormatLayout(fourCharCode("2vuy")), nullptr);
}

}  // namespace
}  // namespace sorven
