// The adapter for a class whose interface names a handler setter but whose
// events travel on a stream: the setter installs the handler as a sink on the
// stream under its key, replacing the sink set before; an empty handler
// removes it. Safe from any thread; the handler runs where the stream
// delivers.
#pragma once

#include <utility>

#include "kit/platform/Cancellable.h"

namespace sorven {

template <class Key, class Stream, class Handler>
void setHandler(CancellableTable<Key>& sinks, const Key& key, const Stream& stream, Handler handler) {
    if (!handler) {
        sinks.remove(key);
        return;
    }
    sinks.set(key, stream.sink([handler = std::move(handler)](const auto& value) { handler(value); }));
}

}  // namespace sorven
