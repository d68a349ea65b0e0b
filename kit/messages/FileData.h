// The bytes of one file with the path and size its sender names. The
// receiver answers it with a Response carrying the same id. `filePath` is
// the sender's text only: nothing here or downstream uses it as a path.
#pragma once

#include <cstdint>
#include <string>

#include "kit/media/ByteBuffer.h"
#include "kit/messages/KeyedDecoder.h"
#include "kit/messages/KeyedEncoder.h"
#include "kit/messages/SorvenMessageType.h"
#include "kit/platform/Uuid.h"

namespace sorven {

struct FileData {
    static constexpr SorvenMessageType sorvenMessageType = SorvenMessageType::fileData;

    UuidBytes id;  // a fresh random id when made
    ByteBuffer data;
    std::string filePath;
    std::uint64_t fileSize = 0;  // as stated; not checked against data

    FileData(ByteBuffer data, std::string filePath, std::uint64_t fileSize)
        : id(makeUuidBytes()), data(std::move(data)), filePath(std::move(filePath)), fileSize(fileSize) {}

    void encode(KeyedEncoder& encoder) const;
    static FileData decode(const KeyedDecoder& decoder);

    friend bool operator==(const FileData&, const FileData&) = default;
};

}  // namespace sorven
