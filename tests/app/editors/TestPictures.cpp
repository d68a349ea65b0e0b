#include "TestPictures.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorven::editors::test {

namespace {

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((value >> shift) & 0xFF));
}

void chunk(std::ofstream& file, const char* type, const std::string& data) {
    std::string bytes;
    put32(bytes, std::uint32_t(data.size()));
    bytes += type;
    bytes += data;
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
    header.append("\0\0\0", 3);
    chunk(file, "IHDR", header);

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
    auto drain = [&](int flush) {
        do {
            stream.next_out = buffer.data();
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            compressed.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        stream.next_in = row.data();
        stream.avail_in = uInt(row.size());
        drain(Z_NO_FLUSH);
    }
    stream.avail_in = 0;
    drain(Z_FINISH);
    deflateEnd(&stream);
    chunk(file, "IDAT", compressed);
    chunk(file, "IEND", {});
}

}  // namespace sorven::editors::test
