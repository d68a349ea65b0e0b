// Linked into the test binaries that map their own windows and read the
// screen back: before main, the process moves to an X server of its own.
// On the server the suite shares, their windows would cover the windows
// other tests click on, and those tests' windows would cover theirs.
#include "support/PrivateXDisplay.h"

namespace sorven::test {
namespace {

const auto ownDisplay = useOwnXDisplay();

}  // namespace

const PrivateXDisplay* ownXDisplay() { return ownDisplay.get(); }

}  // namespace sorven::test
