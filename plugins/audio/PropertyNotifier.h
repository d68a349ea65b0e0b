// Where a control reports its changed properties: the driver, which passes
// them to the host's `PropertiesChanged`. Called on the setter's thread.
#pragma once

#include <span>

#include "plugins/audio/AudioObject.h"

namespace sorven::audio {

class PropertyNotifier {
public:
    virtual ~PropertyNotifier() = default;
    virtual void propertiesChanged(AudioObjectIdentifier id,
                                   std::span<const SorvenPropertyAddress> addresses) const = 0;
};

}  // namespace sorven::audio
