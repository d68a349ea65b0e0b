// The shapes every message record takes. A NetworkCodable record has a
// fixed kind and is written to and read from a dictionary by its field
// names; one that expects a response carries the id its answer echoes;
// packed records write and read a fixed little-endian header plus payload.
#pragma once

#include <concepts>
#include <utility>

#include "kit/media/BlockBuffer.h"
#include "kit/media/ByteBuffer.h"
#include "kit/messages/KeyedDecoder.h"
#include "kit/messages/KeyedEncoder.h"
#include "kit/messages/SorvenMessageError.h"
#include "kit/messages/SorvenMessageType.h"
#include "kit/platform/Result.h"
#include "kit/platform/Uuid.h"

namespace sorven {

template <class T>
concept NetworkCodable = KeyedEncodable<T> && KeyedDecodable<T> && requires {
    { T::sorvenMessageType } -> std::convertible_to<SorvenMessageType>;
};

template <class T>
concept NetworkCodableExpectsResponse = NetworkCodable<T> && requires(const T& message) {
    { message.id } -> std::convertible_to<UuidBytes>;
};

// A packed body comes in one piece or, where a payload is shared rather
// than copied, in pieces to be written one after another.
template <class T>
concept Packable = requires(const T& message) {
    {message.pack()};
}
&&(std::same_as<decltype(std::declval<const T&>().pack()), ByteBuffer> ||
   std::same_as<decltype(std::declval<const T&>().pack()), BlockBuffer>);

template <class T>
concept Unpackable = requires(ByteBuffer body) {
    typename T::PackageType;
    { T::unpack(body) } -> std::same_as<Result<typename T::PackageType, SorvenMessageError>>;
};

}  // namespace sorven
