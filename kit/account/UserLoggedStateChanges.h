// Told when the signed-in user changes: another account signed in, or the
// user signed out. Called on the main loop, in registration order.
#pragma once

#include "kit/account/User.h"
#include "kit/core/ClassObserver.h"

namespace sorven {

class UserLoggedStateChanges : public ClassObserver {
public:
    virtual void userLoggedIn(const User& user) = 0;
    virtual void userLoggedOut() = 0;
};

}  // namespace sorven
