// The desktop's general clipboard, as the library sees it. The library
// cannot reach the desktop itself (it links no UI toolkit), so the
// application installs its implementation at start-up; until then there is
// no clipboard and copying reports that.
#pragma once

#include <memory>
#include <string>

namespace sorven {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void clearContents() = 0;
    virtual void setString(const std::string& text) = 0;

    // Called on the main loop, like every use of the clipboard.
    static void setGeneral(std::shared_ptr<Clipboard> clipboard);
    static std::shared_ptr<Clipboard> general();
};

}  // namespace sorven
