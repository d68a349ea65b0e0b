// A process-wide registry of observers, one ordered list per observer
// interface: a sender names the interface and calls one of its functions on
// every registered observer, in registration order. Observers are held
// strongly from registration until they unregister.
//
// Safe from any thread: the registry is locked, and observers are called
// outside the lock on a snapshot taken when the notification starts, so an
// observer may register or unregister (itself or others) while being called;
// the change applies from the next notification on.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "kit/core/ClassObserver.h"

namespace sorven {

template <class P>
concept ObserverProtocol = std::is_base_of_v<ClassObserver, P>;

class SorvenNotificationCenter {
public:
    SorvenNotificationCenter() = delete;

    // Registering an object twice for one interface without unregistering
    // stops the process: it is a bug in the registering code.
    template <ObserverProtocol P>
    static void registerObserver(std::shared_ptr<P> observer) {
        if (!observer) return;
        const std::type_info& dynamicType = typeid(*observer);
        const void* id = identity(observer.get());
        add(typeid(P), dynamicType, id, std::static_pointer_cast<void>(std::move(observer)));
    }

    // Removes every registration of this object for `P`; unknown ones change nothing.
    template <ObserverProtocol P>
    static void unregisterObserver(const P* observer) {
        remove(typeid(P), identity(observer));
    }
    template <ObserverProtocol P>
    static void unregisterObserver(const std::shared_ptr<P>& observer) {
        unregisterObserver<P>(observer.get());
    }

    template <ObserverProtocol P>
    static bool isObserver(const P* observer) {
        return contains(typeid(P), identity(observer));
    }
    template <ObserverProtocol P>
    static bool isObserver(const std::shared_ptr<P>& observer) {
        return isObserver<P>(observer.get());
    }

    // Calls `block` once per observer of `P`, in registration order, on the
    // calling thread.
    template <ObserverProtocol P, class Block>
    static void notify(Block&& block) {
        for (const auto& entry : snapshot(typeid(P))) block(*static_cast<P*>(entry.get()));
    }

    // The interface's name without namespaces ("DALChanges"), as the
    // registry's messages name it.
    static std::string protocolName(const std::type_info& type);

private:
    // The address of the whole object, so one object seen through different
    // interfaces is recognised as itself.
    static const void* identity(const ClassObserver* observer) {
        return observer ? dynamic_cast<const void*>(observer) : nullptr;
    }

    static void add(const std::type_info& protocol, const std::type_info& dynamicType, const void* id,
                    std::shared_ptr<void> observer);
    static void remove(const std::type_info& protocol, const void* id);
    static bool contains(const std::type_info& protocol, const void* id);
    static std::vector<std::shared_ptr<void>> snapshot(const std::type_info& protocol);
};

}  // namespace sorven
