// What a piece of work cost this process in memory actually touched: the
// peak resident size since the mark, above what was resident at the mark.
// The mark resets the kernel's peak (clear_refs), so earlier work in the
// same process does not count.
#pragma once

#include <fstream>
#include <string>

#include "kit/platform/Sanitizers.h"

namespace sorven::test {

class PeakResidentGrowth {
public:
    // AddressSanitizer keeps freed memory resident for a while (its
    // quarantine) and adds bookkeeping of its own: bounds get this much
    // more room under it.
    static constexpr long sanitizerRoomMiB = SORVEN_ADDRESS_SANITIZER ? 64 : 0;

    PeakResidentGrowth() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = kiB("VmRSS");
    }
    long mebibytes() const { return (kiB("VmHWM") - start_) / 1024; }

private:
    static long kiB(const std::string& key) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
        return 0;
    }
    long start_ = 0;
};

}  // namespace sorven::test
