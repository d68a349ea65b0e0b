#include "kit/settings/StandardDefaults.h"

#include "kit/core/XdgPaths.h"

namespace sorven {

std::filesystem::path standardDefaultsFile() { return xdgConfigHome() / "sorven" / "settings.json"; }

DefaultsStore& standardDefaults() {
    // Never destroyed: bindings that live for the process observe it.
    static auto* store = new DefaultsStore(standardDefaultsFile());
    return *store;
}

}  // namespace sorven
