#include "kit/link/usbmux/UsbmuxdEndpoint.h"

#include <mutex>

namespace sorven {

namespace {
std::mutex mutex;
std::string& overridePath() {
    static std::string path;
    return path;
}
}  // namespace

std::string UsbmuxdEndpoint::path() {
    std::lock_guard lock(mutex);
    return overridePath().empty() ? std::string(systemPath) : overridePath();
}

void UsbmuxdEndpoint::setPath(std::string path) {
    std::lock_guard lock(mutex);
    overridePath() = std::move(path);
}

}  // namespace sorven
