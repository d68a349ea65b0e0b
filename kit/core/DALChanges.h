// Told when a virtual-camera client starts or stops its stream. Sent from the
// camera socket server's connection queues; an observer that touches the user
// interface moves to the main loop itself.
#pragma once

#include <optional>
#include <string>

#include "kit/core/ClassObserver.h"
#include "kit/platform/Uuid.h"

namespace sorven {

class DALChanges : public ClassObserver {
public:
    virtual void dalClientDidStart(const UuidBytes& client) = 0;
    virtual void dalClientDidStop(const UuidBytes& client, const std::optional<std::string>& processName) = 0;
};

}  // namespace sorven
