// What the debug pages share: values of the engine reach a page on the main
// loop, and only while the page exists.
#pragma once

#include <QPointer>
#include <utility>

#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/reactive/Reactive.h"

namespace sorven::debugwindow {

// Hands each value of `publisher` to `handle(page, value)` on `main`; a
// value that arrives after the page has gone is dropped.
template <class T, class Page, class Handle>
[[nodiscard]] Cancellable sinkOnMain(const AnyPublisher<T>& publisher, Executor& main, Page* page, Handle handle) {
    return publisher.receiveOn(main).sink([page = QPointer<Page>(page), handle = std::move(handle)](const T& value) {
        if (page) handle(*page, value);
    });
}

}  // namespace sorven::debugwindow
