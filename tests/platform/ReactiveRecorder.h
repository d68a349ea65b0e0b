// Test helper: records what a publisher delivers (single-threaded use).
#pragma once

#include <vector>

#include "kit/platform/reactive/Reactive.h"

namespace sorven::testing {

template <class T>
struct Recorder {
    std::vector<T> values;
    int completions = 0;

    Observer<T> observer() {
        return {[this](const T& v) { values.push_back(v); }, [this] { ++completions; }};
    }
    [[nodiscard]] Cancellable attach(const AnyPublisher<T>& publisher) { return publisher.subscribe(observer()); }
};

}  // namespace sorven::testing
