// Checks of the rules a type states about itself: which queue owns it, which
// arguments it accepts. `SORVEN_CHECK` is always on and stops the process
// with the failed condition and its place. `SORVEN_DCHECK` and
// `SORVEN_DCHECK_RUN_ON` are on in development builds (the default and
// sanitizer presets) and compile to nothing in release builds, so they may sit
// at the entry of every queue-owned method.
#pragma once

#include <string_view>

#include "kit/platform/Executor.h"
#include "kit/platform/SourceLocation.h"

namespace sorven {

[[noreturn]] void checkFailed(std::string_view condition, const SourceLocation& where);
[[noreturn]] void runOnFailed(std::string_view executorExpression, const Executor& executor,
                              const SourceLocation& where);

// Both tell the thread-safety analysis that the caller runs on `executor`
// from here on; only the first checks it.
inline void checkRunOn(const Executor& executor, std::string_view expression,
                       const SourceLocation& where = SourceLocation::current()) SORVEN_ASSERT_CAPABILITY(executor) {
    if (!executor.isCurrent()) runOnFailed(expression, executor, where);
}
inline void assumeRunOn(const Executor& executor) SORVEN_ASSERT_CAPABILITY(executor) { static_cast<void>(executor); }

}  // namespace sorven

#define SORVEN_CHECK(condition) ((condition) ? static_cast<void>(0) : ::sorven::checkFailed(#condition, SORVEN_HERE))

#if defined(SORVEN_DCHECK_IS_ON) && SORVEN_DCHECK_IS_ON
#define SORVEN_DCHECK(condition) SORVEN_CHECK(condition)
// The calling thread must be running `executor` (an Executor or a reference
// to one): state owned by a queue is touched only there.
#define SORVEN_DCHECK_RUN_ON(executor) ::sorven::checkRunOn((executor), #executor, SORVEN_HERE)
#else
#define SORVEN_DCHECK(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#define SORVEN_DCHECK_RUN_ON(executor) ::sorven::assumeRunOn(executor)
#endif
