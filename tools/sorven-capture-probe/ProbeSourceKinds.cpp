#include "ProbeSourceKinds.h"

namespace sorven::tools {

const std::vector<ProbeSourceKind>& probeSourceKinds() {
    // Screen sources ("display_…", "window_…") go before the cameras, which
    // take every other id.
    static const std::vector<ProbeSourceKind> kinds = {screenProbeKind(), cameraProbeKind()};
    return kinds;
}

}  // namespace sorven::tools
