#include "kit/link/transport/UnfinishedBodyBudget.h"

namespace sorven {

UnfinishedBodyBudget& UnfinishedBodyBudget::shared() {
    // Never destroyed: links may still be reading while statics go away.
    static auto* budget = new UnfinishedBodyBudget(defaultLimit);
    return *budget;
}

}  // namespace sorven
