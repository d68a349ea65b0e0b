// The scene strip's and drawers' environment in the application: the
// process's timeline manager, video router and server manager. Made on the
// main loop when the main window is built.
#pragma once

#include <memory>

#include "app/composition/CompositionEnvironment.h"

namespace sorven::composition {

std::shared_ptr<CompositionEnvironment> standardCompositionEnvironment();

}  // namespace sorven::composition
