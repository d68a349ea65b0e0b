/*
 * Keeps a process-wide socket path behind one lock, falls back to the system path while the
 * override is empty, and returns copies, never references.
 */
#include "kit/link/usbmux/UsbmuxdEndpoint.h"

#include "kit/platform/Mutex.h"

namespace sorven {

namespace {
Mutex mutex;
std::string& overridePath() SORVEN_REQUIRES(mutex) {
    static std::string path;
    return path;
}
}  // namespace

std::string UsbmuxdEndpoint::path() {
    MutexLock lock(mutex);
    return overridePath().empty() ? std::string(systemPath) : overridePath();
}

void UsbmuxdEndpoint::setPath(std::string path) {
    MutexLock lock(mutex);
    overridePath() = std::move(path);
}

}  // namespace sorven
