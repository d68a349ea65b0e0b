// The plug-in object: stands for the plug-in itself; its one property is
// its name. Immutable after creation; any host thread may ask.
#pragma once

#include <string>

#include "plugins/camera/CameraObject.h"

namespace sorven::camera {

class Plugin final : public CameraObject {
public:
    static constexpr Kind objectKind = Kind::plugin;
    Plugin();
    Kind kind() const override { return objectKind; }
    const std::string& name() const { return name_; }

private:
    plugin::PropertyTable buildProperties() const override;
    const std::string name_;
};

}  // namespace sorven::camera
