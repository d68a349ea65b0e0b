/*
 * Builds picture files byte by byte or through Qt, so tests can have valid, huge, truncated or
 * misdeclared inputs. The PNG writer streams one repeated row through zlib into
 * length-and-checksum chunks. The DNG writer works out every offset before it emits the directory,
 * the overflow values and the samples. The JPEG writer encodes with Qt and then patches or cuts
 * the bytes, while the PDF writer records object offsets as it appends and lists them in the
 * closing table. The functions share no state beyond small byte-packing helpers.
 */
#include "TestPictures.h"

#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorven::editors::test {

namespace {

// Most significant byte first, as PNG wants its integers: 20000 (0x4E20) becomes 00 00 4E 20.
void put32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((value >> shift) & 0xFF));
}

// Writes one PNG chunk: length, type, data, checksum. The type must be exactly four characters,
// because the length field counts the data alone.
void chunk(std::ofstream& file, const char* type, const std::string& data) {
    std::string bytes;
    put32(bytes, std::uint32_t(data.size()));
    bytes += type;
    bytes += data;
    // The checksum covers type and data but not the length, hence the skip of four bytes.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 4), uInt(bytes.size() - 4));
    put32(bytes, std::uint32_t(crc));
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

void writePng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, const std::uint32_t* rgb) {
    std::ofstream file(path, std::ios::binary);
    file.write("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(header, width);
    put32(header, height);
    header.push_back(char(rgb ? 8 : 1));  // bit depth
    header.push_back(char(rgb ? 2 : 0));  // RGB or grey
    // Compression, filter and interlace methods, all zero. The explicit count is needed because a
    // plain literal would end at its first NUL. The header is then the 13 bytes IHDR requires.
    header.append("\0\0\0", 3);
    chunk(file, "IHDR", header);

    // One scanline, led by a zero filter byte meaning unfiltered. A width of 20000 takes 60001
    // bytes in RGB and 2501 in grey, where eight pixels share a byte and zero bits are black.
    std::vector<unsigned char> row(1 + (rgb ? std::size_t(width) * 3 : (width + 7) / 8), 0);
    if (rgb)
        for (std::uint32_t x = 0; x < width; ++x) {
            row[1 + x * 3] = (*rgb >> 16) & 0xFF;
            row[2 + x * 3] = (*rgb >> 8) & 0xFF;
            row[3 + x * 3] = *rgb & 0xFF;
        }
    z_stream stream{};
    if (deflateInit(&stream, 1) != Z_OK) throw std::runtime_error("deflateInit");
    std::string compressed;
    std::vector<unsigned char> buffer(1 << 16);
    // Runs deflate until it leaves room in the output buffer. A completely filled buffer means
    // more output may be pending, so the loop goes round again.
    auto drain = [&](int flush) {
        do {
            stream.next_out = buffer.data();
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            compressed.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        // deflate moves next_in forward as it reads, so the same row has to be handed over afresh
        // for each line.
        stream.next_in = row.data();
        stream.avail_in = uInt(row.size());
        drain(Z_NO_FLUSH);
    }
    stream.avail_in = 0;
    // Flushes what zlib still holds and ends the stream; without it the compressed data would be
    // incomplete.
    drain(Z_FINISH);
    deflateEnd(&stream);
    chunk(file, "IDAT", compressed);
    chunk(file, "IEND", {});
}

}  // namespace sorven::editors::test

namespace sorven::editors::test {

namespace {

// A little-endian TIFF directory entry's value, inline when it fits in four
// bytes, else at the end of `extra` (which starts at `extraOffset`).
struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 10 SRATIONAL
    // Counts values of the given type, not bytes: nine SRATIONALs are 72 bytes.
    std::uint32_t count;
    std::string value;  // the value's bytes, little-endian
};

// Least significant byte first, the opposite of put32: 42 in two bytes is 2A 00.
void putLE(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

std::string shorts(std::initializer_list<std::uint16_t> values) {
    std::string out;
    for (auto v : values) putLE(out, v, 2);
    return out;
}

std::string longs(std::initializer_list<std::uint32_t> values) {
    std::string out;
    for (auto v : values) putLE(out, v, 4);
    return out;
}

// Each number becomes a numerator over 1, eight bytes in all. The cast keeps the bit pattern of
// negative values, so the result serves both RATIONAL and SRATIONAL.
std::string rationals(std::initializer_list<std::int32_t> numerators) {
    std::string out;
    for (auto n : numerators) {
        putLE(out, std::uint32_t(n), 4);
        putLE(out, 1, 4);
    }
    return out;
}

// TIFF counts the closing NUL, so "Test" has to be declared with a count of 5.
std::string ascii(const char* text) { return std::string(text) + '\0'; }

}  // namespace

void writeDng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, std::uint16_t red,
              std::uint16_t green, std::uint16_t blue, bool withData) {
    // Multiplied in 64 bits and capped, since the field holds 32: 65536 x 65536 samples need 2^33
    // bytes and are declared as 4294967295.
    const std::uint32_t dataBytes =
        std::uint32_t(std::min<std::uint64_t>(std::uint64_t(width) * height * 2, UINT32_MAX));
    // TIFF requires directory entries in ascending tag order, so a new one must go in its sorted
    // place. Its count must agree with the bytes of its value.
    std::vector<TiffEntry> entries = {
        {254, 4, 1, longs({0})},
        {256, 4, 1, longs({width})},
        {257, 4, 1, longs({height})},
        {258, 3, 1, shorts({16})},
        {259, 3, 1, shorts({1})},
        {262, 3, 1, shorts({32803})},  // a colour filter array
        {271, 2, 7, ascii("Sorven")},
        {272, 2, 5, ascii("Test")},
        {273, 4, 1, {}},  // the strip's offset, filled in below
        {274, 3, 1, shorts({1})},
        {277, 3, 1, shorts({1})},
        {278, 4, 1, longs({height})},
        {279, 4, 1, longs({dataBytes})},
        {284, 3, 1, shorts({1})},
        {33421, 3, 2, shorts({2, 2})},
        {33422, 1, 4, std::string("\x00\x01\x01\x02", 4)},  // RGGB
        {50706, 1, 4, std::string("\x01\x04\x00\x00", 4)},
        {50707, 1, 4, std::string("\x01\x01\x00\x00", 4)},
        {50708, 2, 12, ascii("Sorven Test")},
        {50717, 4, 1, longs({65535})},
        {50721, 10, 9, rationals({1, 0, 0, 0, 1, 0, 0, 0, 1})},
        {50728, 5, 3, rationals({1, 1, 1})},
        {50778, 3, 1, shorts({21})},
    };
    // A two-byte entry count, twelve bytes per entry and a four-byte link to the next directory:
    // 23 entries make 282 bytes, so the overflow values start at 290.
    const std::uint32_t directoryBytes = 2 + std::uint32_t(entries.size()) * 12 + 4;
    std::uint32_t extraOffset = 8 + directoryBytes;
    std::uint32_t extraBytes = 0;
    // Sums the overflow values, each rounded up to an even size. This has to match the padding
    // done while writing, or the strip offset would miss the samples.
    for (const auto& entry : entries)
        if (entry.value.size() > 4) extraBytes += std::uint32_t(entry.value.size() + (entry.value.size() & 1));
    const std::uint32_t dataOffset = extraOffset + extraBytes;

    std::string file = "II";
    putLE(file, 42, 2);
    putLE(file, 8, 4);
    std::string extra;
    putLE(file, entries.size(), 2);
    for (auto& entry : entries) {
        // The strip's offset is known only after all sizes are. Four bytes stay inline, so filling
        // it in now does not shift anything already laid out.
        if (entry.tag == 273) entry.value = longs({dataOffset});
        putLE(file, entry.tag, 2);
        putLE(file, entry.type, 2);
        putLE(file, entry.count, 4);
        if (entry.value.size() <= 4) {
            std::string inline4 = entry.value;
            inline4.resize(4, '\0');
            file += inline4;
        } else {
            putLE(file, extraOffset + extra.size(), 4);
            extra += entry.value;
            // Keeps every overflow value at an even offset, as TIFF asks: the 7 bytes of "Sorven"
            // take up 8.
            if (extra.size() & 1) extra.push_back('\0');
        }
    }
    putLE(file, 0, 4);
    file += extra;
    for (std::uint32_t y = 0; withData && y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const bool evenRow = y % 2 == 0, evenColumn = x % 2 == 0;
            putLE(file, evenRow && evenColumn ? red : (!evenRow && !evenColumn ? blue : green), 2);
        }
    std::ofstream out(path, std::ios::binary);
    out.write(file.data(), std::streamsize(file.size()));
    if (!out) throw std::runtime_error("could not write " + path.string());
}

}  // namespace sorven::editors::test

namespace sorven::editors::test {

void writeJpeg(const std::filesystem::path& path, const JpegSpec& spec) {
    QImage image(spec.width, spec.height, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(spec.rgb));
    // Some detail, so every part of the file carries picture data.
    for (int y = 0; y < spec.height; y += 4)
        for (int x = (y / 4) % 8; x < spec.width; x += 8) image.setPixel(x, y, qRgb(255, 255, 255));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(spec.progressive);
    if (!writer.write(image)) throw std::runtime_error("the JPEG could not be written");
    std::string bytes = buffer.data().toStdString();
    if (spec.declaredWidth > 0) {
        // The frame header (SOF0 or SOF2): length, precision, height, width.
        const char marker = spec.progressive ? char(0xC2) : char(0xC0);
        // Starts behind the two-byte start-of-image marker. From the frame marker, height lies at
        // offsets 5 and 6 and width at 7 and 8, high byte first.
        std::size_t at = 2;
        while (at + 9 < bytes.size() && !(bytes[at] == char(0xFF) && bytes[at + 1] == marker)) ++at;
        if (at + 9 >= bytes.size()) throw std::runtime_error("no frame header");
        bytes[at + 5] = char(spec.declaredHeight >> 8);
        bytes[at + 6] = char(spec.declaredHeight & 0xFF);
        bytes[at + 7] = char(spec.declaredWidth >> 8);
        bytes[at + 8] = char(spec.declaredWidth & 0xFF);
    }
    // Cut only after the header is patched, so a small share cannot hide the frame header from the
    // search. A share of 0.5 keeps 500 of 1000 bytes.
    bytes.resize(std::size_t(double(bytes.size()) * std::clamp(spec.keep, 0.0, 1.0)));
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

void writePdf(const std::filesystem::path& path, int width, int height, int depth) {
    std::vector<std::string> objects;  // object n is objects[n - 1]
    const std::string box = "[0 0 " + std::to_string(width) + " " + std::to_string(height) + "]";
    // The length counts the content alone, without the line breaks around it.
    const auto stream = [](const std::string& dictionary, const std::string& content) {
        return "<< " + dictionary + " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
               "\nendstream";
    };
    // Objects 1 to 4 are catalog, page tree, page and page content, so form i is object 5 + i.
    const int firstForm = 5;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Resources << /XObject << /F " +
                      std::to_string(firstForm) + " 0 R >> >> /Contents 4 0 R >>");
    objects.push_back(stream("", "q /F Do Q q /F Do Q"));
    // Every form names its successor /F in its own resources, so one drawing text serves all
    // levels. With depth 2 the page paints the fill 2 x 2 = 4 times.
    for (int i = 0; i < depth; ++i) {
        const bool last = i + 1 == depth;
        const std::string resources =
            last ? "" : " /Resources << /XObject << /F " + std::to_string(firstForm + i + 1) + " 0 R >> >>";
        const std::string content =
            last ? "1 0 0 rg 0 0 " + std::to_string(width) + " " + std::to_string(height) + " re f"
                 : "q /F Do Q q /F Do Q";
        objects.push_back(stream("/Type /XObject /Subtype /Form /BBox " + box + resources, content));
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t n = 0; n < objects.size(); ++n) {
        // Taken before the object is appended, so it points at the object's first byte; object 1
        // starts at 9, right after the version line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto offset : offsets) {
        char entry[24];
        // Each table entry must be exactly 20 bytes, including the space before the line break,
        // because readers find entries by multiplication.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary).write(pdf.data(), std::streamsize(pdf.size()));
}

}  // namespace sorven::editors::test
