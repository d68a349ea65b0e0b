/*
 * Proves at compile time that the record behind each message alternative can be coded, and picks
 * out the one alternative whose sender waits for an answer.
 */
#include "kit/messages/SorvenMessage.h"

#include "kit/messages/NetworkCodable.h"

namespace sorven {

namespace {

template <class... Alternatives>
constexpr bool allNetworkCodable(std::variant<Alternatives...>*) {
    return (NetworkCodable<typename MessageRecordOf<Alternatives>::type> && ...);
}

}  // namespace

// The null pointer only carries the variant's type into the template and is never dereferenced.
static_assert(allNetworkCodable(static_cast<SorvenMessage*>(nullptr)));
static_assert(NetworkCodableExpectsResponse<FileData>);
static_assert(Packable<RawHEVCData> && Unpackable<RawHEVCData> && Packable<PixelBufferMessage>);
static_assert(!Packable<HEVCData>);

std::optional<UuidBytes> expectedResponseID(const SorvenMessage& message) {
    if (const auto* file = std::get_if<FileData>(&message)) return file->id;
    return std::nullopt;
}

}  // namespace sorven
