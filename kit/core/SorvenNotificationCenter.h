// A registry of observers, one ordered list per observer interface: a
// sender names the interface and calls one of its functions on every
// observer registered with this instance, in registration order. Observers
// are held strongly from registration until they unregister. Each instance
// is a registry of its own; the process's is made by its composition root
// (`shared()`) and handed to the senders and observers it wires, so a test
// keeps its registrations to itself with an instance of its own.
//
// Safe from any thread: the registry is locked, and observers are called
// outside the lock on a snapshot taken when the notification starts, so an
// observer may register or unregister (itself or others) while being called;
// the change applies from the next notification on.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "kit/core/ClassObserver.h"
#include "kit/platform/Mutex.h"

namespace sorven {

template <class P>
concept ObserverProtocol = std::is_base_of_v<ClassObserver, P>;

class SorvenNotificationCenter {
public:
    SorvenNotificationCenter() = default;
    SorvenNotificationCenter(const SorvenNotificationCenter&) = delete;
    SorvenNotificationCenter& operator=(const SorvenNotificationCenter&) = delete;

    // The process's registry, made on first use and never destroyed (a
    // sender on a worker thread may notify during exit). For composition
    // roots only; everything else is handed the instance it uses.
    static SorvenNotificationCenter& shared();

    // Registering an object twice for one interface without unregistering
    // stops the process: it is a bug in the registering code.
    template <ObserverProtocol P>
    void registerObserver(std::shared_ptr<P> observer) {
        if (!observer) return;
        const std::type_info& dynamicType = typeid(*observer);
        const void* id = identity(observer.get());
        add(typeid(P), dynamicType, id, std::static_pointer_cast<void>(std::move(observer)));
    }

    // Removes every registration of this object for `P`; unknown ones change nothing.
    template <ObserverProtocol P>
    void unregisterObserver(const P* observer) {
        remove(typeid(P), identity(observer));
    }
    template <ObserverProtocol P>
    void unregisterObserver(const std::shared_ptr<P>& observer) {
        unregisterObserver<P>(observer.get());
    }

    template <ObserverProtocol P>
    bool isObserver(const P* observer) const {
        return contains(typeid(P), identity(observer));
    }
    template <ObserverProtocol P>
    bool isObserver(const std::shared_ptr<P>& observer) const {
        return isObserver<P>(observer.get());
    }

    // Calls `block` once per observer of `P`, in registration order, on the
    // calling thread.
    template <ObserverProtocol P, class Block>
    void notify(Block&& block) {
        for (const auto& entry : snapshot(typeid(P))) block(*static_cast<P*>(entry.get()));
    }

    // The interface's name without namespaces ("DALChanges"), as the
    // registry's messages name it.
    static std::string protocolName(const std::type_info& type);

private:
    struct Entry {
        const void* id;
        // Points at the `P` part of the observer, so it can be handed back as `P`.
        std::shared_ptr<void> object;
    };

    // The address of the whole object, so one object seen through different
    // interfaces is recognised as itself.
    static const void* identity(const ClassObserver* observer) {
        return observer ? dynamic_cast<const void*>(observer) : nullptr;
    }

    void add(const std::type_info& protocol, const std::type_info& dynamicType, const void* id,
             std::shared_ptr<void> observer);
    void remove(const std::type_info& protocol, const void* id);
    bool contains(const std::type_info& protocol, const void* id) const;
    std::vector<std::shared_ptr<void>> snapshot(const std::type_info& protocol);

    mutable Mutex mutex_;
    // Keyed by the interface type itself, so two interfaces that happen to
    // share a name in different namespaces keep separate lists.
    std::map<std::type_index, std::vector<Entry>> observers_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven
