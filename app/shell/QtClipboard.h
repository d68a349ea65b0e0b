// The desktop's clipboard for the library's copy commands (the hardware
// report), backed by QClipboard. Main loop only, which is the GUI thread.
#pragma once

#include "kit/core/diagnostics/Clipboard.h"

namespace sorven::shell {

class QtClipboard final : public Clipboard {
public:
    void clearContents() override;
    void setString(const std::string& text) override;
};

}  // namespace sorven::shell
