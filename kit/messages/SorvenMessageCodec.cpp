/*
 * Turns a message into body bytes and back, with the kind choosing between a packed layout and a
 * property list. Writing visits the alternative the message holds; reading indexes a table built
 * at compile time from the variant, so the order of the alternatives is the dispatch. Records
 * report trouble inside a property list by throwing SorvenMessageError, which both property-list
 * paths catch and return as a value. A property-list body has to pass the size limit and the guard
 * before the parser sees it.
 */
#include "kit/messages/SorvenMessageCodec.h"

#include <algorithm>
#include <array>
#include <memory>
#include <type_traits>
#include <utility>

#include "kit/messages/NetworkCodable.h"
#include "kit/messages/PropertyListGuard.h"
#include "kit/messages/PropertyListNodes.h"

namespace sorven {

namespace {

// Gives the record itself, whether the alternative holds it directly or through a shared pointer,
// which is recognised by its get(). The pointer is dereferenced untested, so a message must not
// hold a null one.
template <class T>
const auto& record(const T& alternative) {
    if constexpr (requires { alternative.get(); }) {
        return *alternative;
    } else {
        return alternative;
    }
}

SorvenMessageError corrupted(std::string description) {
    return {SorvenMessageError::Code::dataCorrupted, std::move(description)};
}

Result<ByteBuffer, SorvenMessageError> writePropertyList(const SorvenMessage& message) {
    plistnodes::NodePtr dictionary(plist_new_dict());
    try {
        KeyedEncoder encoder(dictionary.get());
        std::visit([&](const auto& alternative) { record(alternative).encode(encoder); }, message);
    } catch (const SorvenMessageError& error) {
        return error;
    }
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(dictionary.get(), &bytes, &length);
    if (!bytes)
        return SorvenMessageError(SorvenMessageError::Code::invalidValue, "The property list could not be written.");
    // The shared owner hands the allocation back through plist_to_bin_free once its last holder
    // lets go, so the written bytes can be passed on without a copy.
    std::shared_ptr<const void> owner(
        bytes, [](const void* p) { plist_to_bin_free(static_cast<char*>(const_cast<void*>(p))); });
    return ByteBuffer::wrap(reinterpret_cast<const std::uint8_t*>(bytes), length, std::move(owner));
}

// Parses a checked body into its top-level dictionary.
Result<std::shared_ptr<void>, SorvenMessageError> readPropertyList(std::span<const std::uint8_t> body) {
    // This comes first because the length is narrowed to 32 bits below. The limit of 64 << 20 is
    // 67,108,864 bytes, so no length that passes is cut short.
    if (body.size() > SorvenMessageCodec::maxPropertyListBodySize) {
        return corrupted("The property list is larger than " +
                         std::to_string(SorvenMessageCodec::maxPropertyListBodySize) + " bytes.");
    }
    const PropertyListGuard::Limits limits;
    std::optional<std::string> problem;
    plist_t root = nullptr;
    const auto* bytes = reinterpret_cast<const char*>(body.data());
    const auto length = static_cast<std::uint32_t>(body.size());
    switch (PropertyListGuard::formatOf(body)) {
        case PropertyListGuard::Format::binary:
            problem = PropertyListGuard::checkBinary(body, limits);
            if (!problem) plist_from_bin(bytes, length, &root);
            break;
        case PropertyListGuard::Format::xml: {
            // The parser wants the document to start at its first tag.
            const auto start =
                static_cast<std::size_t>(std::find(body.begin(), body.end(), std::uint8_t{'<'}) - body.begin());
            // The guard and the parser get the same shortened span, so what was checked is what is
            // parsed. With the first `<` at index 3, the document starts there and is three bytes
            // shorter than the body.
            const auto document = body.subspan(start);
            problem = PropertyListGuard::checkXml(document, limits);
            if (!problem) {
                plist_from_xml(reinterpret_cast<const char*>(document.data()),
                               static_cast<std::uint32_t>(document.size()), &root);
            }
            break;
        }
        case PropertyListGuard::Format::unknown: problem = "The given data was not a property list."; break;
    }
    if (problem) return corrupted(*problem);
    // A body can pass the guard and still fail to parse, which leaves the root null.
    if (!root) return corrupted("The given data was not a valid property list.");
    // Ownership is taken before the type test, so a root that is not a dictionary is freed on the
    // error return.
    std::shared_ptr<void> owned(root, plistnodes::NodeDeleter{});
    if (plist_get_node_type(root) != PLIST_DICT) {
        return SorvenMessageError(SorvenMessageError::Code::typeMismatch,
                                  "Expected a dictionary at the top level of the property list.");
    }
    return owned;
}

using Decoded = Result<std::optional<SorvenMessage>, SorvenMessageError>;

template <std::size_t Index>
Decoded decodeAlternative(const ByteBuffer& body) {
    using Alternative = std::variant_alternative_t<Index, SorvenMessage>;
    using Record = typename MessageRecordOf<Alternative>::type;
    // Reading picks the format by the record's own traits, while writing picks it by isPacked().
    // The two must agree for each kind, or a body would be read in a format it was not written in.
    if constexpr (Unpackable<Record>) {
        auto unpacked = Record::unpack(body);
        if (!unpacked) return unpacked.error();
        return std::optional<SorvenMessage>(std::in_place, std::in_place_index<Index>, std::move(unpacked).value());
    } else {
        auto root = readPropertyList(body.span());
        if (!root) return root.error();
        try {
            // The decoder reads the tree through a raw pointer, so `root` has to stay alive until
            // the record is built. The in-place index names the alternative outright instead of
            // leaving the choice to a conversion.
            return std::optional<SorvenMessage>(std::in_place, std::in_place_index<Index>,
                                                Record::decode(KeyedDecoder(root.value().get())));
        } catch (const SorvenMessageError& error) {
            return error;
        }
    }
}

// Expands to one function pointer for each alternative, all of one signature, so entry i reads
// alternative i.
template <std::size_t... Index>
constexpr auto decoderTable(std::index_sequence<Index...>) {
    return std::array<Decoded (*)(const ByteBuffer&), sizeof...(Index)>{&decodeAlternative<Index>...};
}

constexpr auto decoders = decoderTable(std::make_index_sequence<std::variant_size_v<SorvenMessage>>{});

// The extra one is `invalid`, which has no alternative: 17 alternatives and 18 kinds. A kind added
// to only one of the two lists stops the build here.
static_assert(std::variant_size_v<SorvenMessage> + 1 == sorvenMessageTypeCount);

}  // namespace

Result<BlockBuffer, SorvenMessageError> SorvenMessageCodec::encodePieces(SorvenMessageType kind,
                                                                         const SorvenMessage& message) {
    // A receiver chooses its reader by the kind alone, so a body sent under another record's kind
    // would be misread.
    if (kind == SorvenMessageType::invalid || kind != sorvenMessageType(message)) {
        return SorvenMessageError::invalidData();
    }
    if (isPacked(kind)) {
        return std::visit(
            [](const auto& alternative) -> Result<BlockBuffer, SorvenMessageError> {
                using Record = typename MessageRecordOf<std::decay_t<decltype(alternative)>>::type;
                if constexpr (Packable<Record>) {
                    return BlockBuffer(record(alternative).pack());
                } else {
                    // std::visit compiles the lambda for every alternative, so those that cannot
                    // be packed need a branch as well.
                    return SorvenMessageError::invalidData();
                }
            },
            message);
    }
    auto written = writePropertyList(message);
    if (!written) return written.error();
    return BlockBuffer(std::move(written).value());
}

Result<ByteBuffer, SorvenMessageError> SorvenMessageCodec::encode(SorvenMessageType kind,
                                                                  const SorvenMessage& message) {
    auto pieces = encodePieces(kind, message);
    if (!pieces) return pieces.error();
    return pieces.value().contiguousData();
}

Result<std::optional<SorvenMessage>, SorvenMessageError> SorvenMessageCodec::decode(SorvenMessageType kind,
                                                                                    const ByteBuffer& body) {
    const auto raw = rawValue(kind);
    // An enum value cast from a raw number can lie past the last kind, so the range is tested
    // before the table is indexed. Kind 17 uses entry 16, the last one; 18 gives no message and no
    // error, as 0 does, which also keeps raw - 1 from wrapping round.
    if (kind == SorvenMessageType::invalid || raw >= sorvenMessageTypeCount) return std::optional<SorvenMessage>();
    return decoders[raw - 1](body);
}

Result<std::optional<SorvenMessage>, SorvenMessageError> SorvenMessageCodec::decode(
    SorvenMessageType kind, std::span<const std::uint8_t> body) {
    if (isPacked(kind)) return decode(kind, ByteBuffer::copy(body));
    // Property-list readers copy what they keep, so the bytes can be borrowed.
    return decode(kind, ByteBuffer::wrap(body.data(), body.size(), nullptr));
}

}  // namespace sorven
