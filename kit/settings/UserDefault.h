// One setting bound to one key of a defaults store: a typed, optional value
// plus a change stream. The binding keeps no copy of the value: every read
// asks the store, every write goes to the store and is flushed at once. The
// stream starts with the stored value and re-reads the key after every change
// the store reports, whoever made it (this binding, another binding of the
// same key, or code writing the key through the store directly).
//
// Reads and writes run on the caller's thread; the stream delivers on the
// thread that changed the key. The store must outlive the binding.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kit/core/StructuredUserDefault.h"
#include "kit/platform/DefaultsStore.h"
#include "kit/platform/reactive/Reactive.h"
#include "kit/settings/UserDefaultCoding.h"

namespace sorven {

template <class T>
class UserDefault {
public:
    UserDefault(std::string key, std::optional<T> defaultValue, DefaultsStore& container)
        : state_(std::make_shared<State>(std::move(key), std::move(defaultValue), container)) {
        observation_ = container.observe(state_->key, [weak = std::weak_ptr<State>(state_)] {
            // The notification carries no value: the stream shows what a read
            // gives now (the default after a removal, nothing for bad JSON).
            if (auto state = weak.lock()) state->subject.send(state->read());
        });
        state_->subject.send(state_->read());
    }
    UserDefault(const UserDefault&) = delete;
    UserDefault& operator=(const UserDefault&) = delete;

    const std::string& key() const { return state_->key; }
    const std::optional<T>& defaultValue() const { return state_->defaultValue; }
    DefaultsStore& container() const { return state_->container; }

    std::optional<T> wrappedValue() const { return state_->read(); }

    // Nothing removes the key. The stream hears of the change through the
    // store's notification, not from here.
    void setWrappedValue(const std::optional<T>& value) {
        auto& store = state_->container;
        if (!value) {
            store.removeObject(state_->key);
        } else if constexpr (StructuredUserDefault<T>) {
            nlohmann::json json;
            try {
                json = *value;
                (void)json.dump();  // text that is not UTF-8 fails only here
            } catch (const nlohmann::json::exception&) {
                return;  // a value without a JSON form is not stored
            }
            if (!store.set(state_->key, DefaultsStore::Value::structured(std::move(json)))) return;
        } else {
            if (!store.set(state_->key, UserDefaultCoding<T>::write(*value))) return;
        }
        store.synchronize();
    }

    // One read, the caller's change, one write (also when nothing changed).
    template <class F>
    void modifyWrappedValue(F&& body) {
        std::optional<T> value = wrappedValue();
        std::forward<F>(body)(value);
        setWrappedValue(value);
    }

    // The current value at once, then the re-read value after every change.
    AnyPublisher<std::optional<T>> projectedValue() const { return state_->subject.eraseToAnyPublisher(); }

private:
    // Shared with the store's notification, which may be running on another
    // thread while the binding goes away.
    struct State {
        State(std::string k, std::optional<T> d, DefaultsStore& c)
            : key(std::move(k)), defaultValue(std::move(d)), container(c), subject(defaultValue) {}

        std::optional<T> read() const {
            auto stored = container.object(key);
            if constexpr (StructuredUserDefault<T>) {
                if (!stored || stored->kind != DefaultsStore::Kind::structured) return defaultValue;
                try {
                    return stored->json.template get<T>();
                } catch (const std::exception&) {
                    // Data that is not this type's JSON reads as no value (not
                    // the default), so a damaged setting is not mistaken for an
                    // unset one.
                    return std::nullopt;
                }
            } else {
                if (!stored) return defaultValue;
                if (auto value = UserDefaultCoding<T>::read(*stored)) return value;
                return defaultValue;
            }
        }

        const std::string key;
        const std::optional<T> defaultValue;
        DefaultsStore& container;
        CurrentValueSubject<std::optional<T>> subject;
    };

    std::shared_ptr<State> state_;
    Cancellable observation_;
};

}  // namespace sorven
