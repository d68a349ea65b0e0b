// The message codec on bodies from a hostile peer. The first byte picks the
// kind the body is read under (any of the catalogue's, as a lying peer may
// claim), the rest is the body. A body either decodes or gives an error
// value; one that decodes must write again, and what it writes must read back
// and write to the very same bytes.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "kit/messages/SorvenMessageCodec.h"

using namespace sorven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto kind = static_cast<SorvenMessageType>(data[0] % sorvenMessageTypeCount);
    // A copy the size of the body, so a read past its end is caught.
    const ByteBuffer body = ByteBuffer::copy(std::span<const std::uint8_t>(data + 1, size - 1));

    auto decoded = SorvenMessageCodec::decode(kind, body);
    if (!decoded.ok()) {
        FUZZ_CHECK(!decoded.error().description().empty());
        return 0;
    }
    if (!decoded.value()) {
        FUZZ_CHECK(kind == SorvenMessageType::invalid);
        return 0;
    }
    const SorvenMessage& message = *decoded.value();
    FUZZ_CHECK(sorvenMessageType(message) == kind);

    auto written = SorvenMessageCodec::encode(message);
    FUZZ_CHECK(written.ok());
    auto reread = SorvenMessageCodec::decode(kind, written.value());
    FUZZ_CHECK(reread.ok() && reread.value().has_value());
    auto rewritten = SorvenMessageCodec::encode(*reread.value());
    FUZZ_CHECK(rewritten.ok());
    FUZZ_CHECK(rewritten.value() == written.value());
    return 0;
}
