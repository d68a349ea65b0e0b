// The budget for unfinished bodies that a test's links draw on when the test
// does not look at it: the test program's own, never the process's. It lasts
// as long as the program, since a link's last read may end after the test
// that made the link. A test about the budget makes one of its own.
#pragma once

#include "kit/link/transport/UnfinishedBodyBudget.h"

namespace sorven::test {

inline UnfinishedBodyBudget& bodyBudget() {
    static UnfinishedBodyBudget budget{UnfinishedBodyBudget::defaultLimit};
    return budget;
}

}  // namespace sorven::test
