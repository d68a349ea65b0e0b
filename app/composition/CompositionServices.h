// The scene strip's and drawers' environment in the application: the
// engine's timeline manager, video router and server manager, on the main
// loop. Made on the main loop when the main window is built; `engine`
// outlives what it makes.
#pragma once

#include <memory>

#include "app/composition/CompositionEnvironment.h"
#include "kit/platform/Executor.h"
#include "kit/wiring/Engine.h"

namespace sorven::composition {

std::shared_ptr<CompositionEnvironment> standardCompositionEnvironment(Engine& engine, Executor& main);

}  // namespace sorven::composition
