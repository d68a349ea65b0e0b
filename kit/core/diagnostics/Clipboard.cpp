/*
 * Holds one process-wide pointer behind a mutex; general returns a shared copy, so a clipboard in
 * use outlives its replacement by setGeneral.
 */
#include "kit/core/diagnostics/Clipboard.h"

#include "kit/platform/Mutex.h"

namespace sorven {

namespace {
Mutex gMutex;
std::shared_ptr<Clipboard> gGeneral SORVEN_GUARDED_BY(gMutex);
}  // namespace

void Clipboard::setGeneral(std::shared_ptr<Clipboard> clipboard) {
    MutexLock lock(gMutex);
    gGeneral = std::move(clipboard);
}

std::shared_ptr<Clipboard> Clipboard::general() {
    MutexLock lock(gMutex);
    return gGeneral;
}

}  // namespace sorven
