/*
 * Writes the record under four keys and reads it back from the same four, so both functions must
 * agree on names and types.
 */
#include "kit/messages/FileData.h"

namespace sorven {

void FileData::encode(KeyedEncoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("data", data);
    encoder.encode("filePath", filePath);
    encoder.encode("fileSize", fileSize);
}

FileData FileData::decode(const KeyedDecoder& decoder) {
    const auto id = decoder.decode<UuidBytes>("id");
    FileData file(decoder.decode<ByteBuffer>("data"), decoder.decode<std::string>("filePath"),
                  decoder.decode<std::uint64_t>("fileSize"));
    // Replaces the random id the constructor made with the sender's.
    file.id = id;
    return file;
}

}  // namespace sorven
