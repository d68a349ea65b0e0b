/*
 * Answers three separate questions about a 32-bit pixel format code: how to print it, how its
 * planes lie in memory, and what its well-known constant is called. The functions share no
 * changing state, and the layouts and names come from constant tables, so a returned layout
 * pointer stays valid for the life of the program. The layout switch and the name table cover
 * different sets of codes: 'BGRA' is in both, 'fdep' has a layout but no name, and '24BG' has a
 * name but no layout.
 */
#include "kit/media/PixelFormat.h"

#include <cstdio>
#include <utility>

namespace sorven {

// One byte outside 0x20 to 0x7E turns the whole code into hexadecimal and drops the characters
// gathered before it. The number 32 fails on its first byte, which is zero, and gives
// "0x00000020".
std::string fourCharCodeText(std::uint32_t code) {
    std::string text;
    // Highest byte first, the order fourCharCode packs them in: 0x34323066 gives '4', '2', '0',
    // 'f'.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((code >> shift) & 0xFF);
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned they fail the second.
        if (c < 0x20 || c > 0x7E) {
            // Holds "0x", eight digits and the terminating zero.
            char hex[11];
            std::snprintf(hex, sizeof hex, "0x%08X", code);
            return hex;
        }
        text.push_back(c);
    }
    return text;
}

// Formats with the same memory shape share one table, so the result does not tell full from video
// range, or BGRA from ARGB; callers need the format itself for that.
const PixelFormatLayout* pixelFormatLayout(PixelFormat format) {
    using S = SampleType;
    // The chroma entry {2, 1, 1} halves both dimensions and stores two bytes per group: a
    // 1920x1080 picture has 960x540 groups, 1920 bytes a row before padding. Entries past
    // planeCount are zero filler.
    static constexpr PixelFormatLayout nv12{2, true, {{{1, 0, 0}, {2, 1, 1}, {0, 0, 0}}}, true, S::unsignedByte};
    static constexpr PixelFormatLayout i420{3, true, {{{1, 0, 0}, {1, 1, 1}, {1, 1, 1}}}, true, S::unsignedByte};
    static constexpr PixelFormatLayout packed32{1, false, {{{4, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, false, S::unsignedByte};
    static constexpr PixelFormatLayout float32{1, false, {{{4, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, false, S::float32};
    static constexpr PixelFormatLayout float16{1, false, {{{2, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, false, S::float16};
    switch (format) {
        case PixelFormat::nv12FullRange:
        case PixelFormat::nv12VideoRange: return &nv12;
        case PixelFormat::yuv420Planar: return &i420;
        case PixelFormat::bgra:
        case PixelFormat::argb32: return &packed32;
        case PixelFormat::oneComponent32Float:
        case PixelFormat::depthFloat32:
        case PixelFormat::disparityFloat32: return &float32;
        case PixelFormat::oneComponent16Half:
        case PixelFormat::depthFloat16:
        case PixelFormat::disparityFloat16: return &float16;
    }
    // Reached by codes that match no enumerator, since the overload taking a number casts whatever
    // it is given.
    return nullptr;
}

namespace {

constexpr std::uint32_t fcc(const char (&code)[5]) { return fourCharCode(code); }

// The well-known format codes and the name part of their constants. Some
// codes are small numbers rather than four characters.
constexpr std::pair<std::uint32_t, const char*> knownFormats[] = {
    {0x00000001, "1Monochrome"},
    {0x00000002, "2Indexed"},
    {0x00000004, "4Indexed"},
    {0x00000008, "8Indexed"},
    {0x00000021, "1IndexedGray_WhiteIsZero"},
    {0x00000022, "2IndexedGray_WhiteIsZero"},
    {0x00000024, "4IndexedGray_WhiteIsZero"},
    {0x00000028, "8IndexedGray_WhiteIsZero"},
    {0x00000010, "16BE555"},
    {fcc("L555"), "16LE555"},
    {fcc("5551"), "16LE5551"},
    {fcc("B565"), "16BE565"},
    {fcc("L565"), "16LE565"},
    {0x00000018, "24RGB"},
    {fcc("24BG"), "24BGR"},
    {0x00000020, "32ARGB"},
    {fcc("BGRA"), "32BGRA"},
    {fcc("ABGR"), "32ABGR"},
    {fcc("RGBA"), "32RGBA"},
    {fcc("b64a"), "64ARGB"},
    {fcc("b48r"), "48RGB"},
    {fcc("b32a"), "32AlphaGray"},
    {fcc("b16g"), "16Gray"},
    {fcc("R10k"), "30RGB"},
    {fcc("2vuy"), "422YpCbCr8"},
    {fcc("v408"), "4444YpCbCrA8"},
    {fcc("r408"), "4444YpCbCrA8R"},
    {fcc("y408"), "4444AYpCbCr8"},
    {fcc("y416"), "4444AYpCbCr16"},
    {fcc("v308"), "444YpCbCr8"},
    {fcc("v216"), "422YpCbCr16"},
    {fcc("v210"), "422YpCbCr10"},
    {fcc("v410"), "444YpCbCr10"},
    {fcc("y420"), "420YpCbCr8Planar"},
    {fcc("f420"), "420YpCbCr8PlanarFullRange"},
    {fcc("a2vy"), "422YpCbCr_4A_8BiPlanar"},
    {fcc("420v"), "420YpCbCr8BiPlanarVideoRange"},
    {fcc("420f"), "420YpCbCr8BiPlanarFullRange"},
    {fcc("yuvs"), "422YpCbCr8_yuvs"},
    {fcc("yuvf"), "422YpCbCr8FullRange"},
    {fcc("L008"), "OneComponent8"},
    {fcc("2C08"), "TwoComponent8"},
    {fcc("w30r"), "30RGBLEPackedWideGamut"},
    {fcc("L00h"), "OneComponent16Half"},
    {fcc("L00f"), "OneComponent32Float"},
    {fcc("2C0h"), "TwoComponent16Half"},
    {fcc("2C0f"), "TwoComponent32Float"},
    {fcc("RGhA"), "64RGBAHalf"},
    {fcc("RGfA"), "128RGBAFloat"},
    {fcc("grb4"), "14Bayer_GRBG"},
    {fcc("rgg4"), "14Bayer_RGGB"},
    {fcc("bgg4"), "14Bayer_BGGR"},
    {fcc("gbr4"), "14Bayer_GBRG"},
};
// Adding or removing a name means changing this count, and the one quoted in the header, along
// with the table.
static_assert(std::size(knownFormats) == 53);

}  // namespace

// Scans in table order and returns the first match, so a second entry with the same code would
// never be found.
std::string pixelFormatName(std::uint32_t code) {
    for (const auto& [value, name] : knownFormats) {
        if (value == code) return std::string("kCVPixelFormatType_") + name;
    }
    return "UNKNOWN";
}

}  // namespace sorven
