// Where the main screen's rules run and whose clock their delays read: the
// application's main loop, or a VirtualExecutor in tests, so debounces and
// delayed notices run on a virtual clock without sleeping.
//
// A serial executor: everything the presenter and the interactor do runs on
// it, one task at a time.
#pragma once

#include "kit/platform/Executor.h"

namespace sorven::mainscreen {

using Scheduler = Executor;

}  // namespace sorven::mainscreen
