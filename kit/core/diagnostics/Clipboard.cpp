#include "kit/core/diagnostics/Clipboard.h"

#include <mutex>

namespace sorven {

namespace {
std::mutex gMutex;
std::shared_ptr<Clipboard> gGeneral;
}  // namespace

void Clipboard::setGeneral(std::shared_ptr<Clipboard> clipboard) {
    std::lock_guard lock(gMutex);
    gGeneral = std::move(clipboard);
}

std::shared_ptr<Clipboard> Clipboard::general() {
    std::lock_guard lock(gMutex);
    return gGeneral;
}

}  // namespace sorven
