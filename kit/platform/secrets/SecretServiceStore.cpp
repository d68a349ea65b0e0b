#include "kit/platform/secrets/SecretServiceStore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "kit/platform/ConditionVariable.h"
#include "kit/platform/PlatformLog.h"

namespace sorven {

namespace {

// One schema stands for the generic-password class: items of other
// applications never match even when their attributes happen to.
const SecretSchema* genericPasswordSchema() {
    static const SecretSchema schema = {"co.sorven.GenericPassword",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"label", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// One operation's deadline: its calls share a cancellable that a watcher
// cancels once the deadline has passed. The watcher is joined when the
// operation ends, so nothing of it outlives the caller's frame, and a
// cancelled call returns at once: libsecret completes it with "cancelled".
class Deadline {
public:
    explicit Deadline(Duration limit) : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this, until = std::chrono::steady_clock::now() + limit] {
            MutexLock lock(mutex_);
            while (!done_ && changed_.waitUntil(mutex_, until)) {
            }
            if (done_) return;
            expired_ = true;
            g_cancellable_cancel(cancellable_);
        });
    }
    ~Deadline() {
        {
            MutexLock lock(mutex_);
            done_ = true;
        }
        changed_.notifyAll();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    bool expired() {
        MutexLock lock(mutex_);
        return expired_;
    }
    // A call found the service it was talking to gone; asked once, after
    // the operation, whether to connect again and repeat it.
    void noteServiceLost() { serviceLost_ = true; }
    bool takeServiceLost() { return std::exchange(serviceLost_, false); }

private:
    GCancellable* const cancellable_;
    Mutex mutex_;
    ConditionVariable changed_;
    bool done_ SORVEN_GUARDED_BY(mutex_) = false;
    bool expired_ SORVEN_GUARDED_BY(mutex_) = false;
    // Touched only by the operation's own thread.
    bool serviceLost_ = false;
    std::thread watcher_;
};

// Errors of a connection to a service that is no longer there: libsecret
// keeps one connection to the service per process, addressed to the unique
// bus name the service had, so a keyring that restarted is never reached
// through it again ("The name :1.4 was not provided by any .service files").
bool isServiceLost(const GError* error) {
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_UNKNOWN_OBJECT:
            case G_DBUS_ERROR_UNKNOWN_METHOD: return true;
            default: return false;
        }
    }
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

// Reports the failure (the message names no secret, only what went wrong)
// and turns it into a status.
SecretStatus statusFor(GError* error, const char* operation, Deadline& deadline) {
    if (isServiceLost(error)) deadline.noteServiceLost();
    if (deadline.expired() && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        platformLog(PlatformLogLevel::warning,
                    std::string("Secret Service ") + operation + " did not answer by its deadline");
        return SecretStatus::timedOut;
    }
    platformLog(PlatformLogLevel::warning,
                std::string("Secret Service ") + operation + " failed: " + (error->message ? error->message : "?"));
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return SecretStatus::locked;
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) return SecretStatus::notAvailable;
    return SecretStatus::failed;
}

// Looks the item up; `found` tells whether it exists.
SecretStatus lookup(const SecretItem& item, ValuePtr& found, Deadline& deadline) {
    GError* raw = nullptr;
    found.reset(secret_password_lookup_binary_sync(genericPasswordSchema(), deadline.cancellable(), &raw, "label",
                                                   item.label.c_str(), "account", item.account.c_str(), nullptr));
    ErrorPtr error(raw);
    if (error) return statusFor(error.get(), "look-up", deadline);
    return found ? SecretStatus::success : SecretStatus::itemNotFound;
}

SecretStatus store(const SecretItem& item, std::string_view data, Deadline& deadline) {
    ValuePtr value(secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain"));
    const std::string displayLabel = item.label + ": " + item.account;
    GError* raw = nullptr;
    // Replaces the data of an item with the same attributes, if there is one.
    secret_password_store_binary_sync(genericPasswordSchema(), SECRET_COLLECTION_DEFAULT, displayLabel.c_str(),
                                      value.get(), deadline.cancellable(), &raw, "label", item.label.c_str(), "account",
                                      item.account.c_str(), nullptr);
    ErrorPtr error(raw);
    return error ? statusFor(error.get(), "store", deadline) : SecretStatus::success;
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Runs the operation; when it found the service gone, drops libsecret's
// connection and runs it once more on a new one, within the same deadline,
// so a keyring that restarted serves the next call without a restart of
// this process.
template <typename Operation>
SecretStatus reconnectingOnce(Deadline& deadline, Operation operation) {
    const SecretStatus status = operation();
    if (!deadline.takeServiceLost() || deadline.expired()) return status;
    platformLog(PlatformLogLevel::warning, "Secret Service connection lost; connecting again");
    secret_service_disconnect();
    return operation();
}

// Said once per process: every keychain call would say it again.
SecretStatus refuseWithoutBus() {
    static std::once_flag said;
    std::call_once(said, [] {
        platformLog(PlatformLogLevel::warning,
                    "Secret Service not asked: the process has no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
    });
    return SecretStatus::noSessionBus;
}

}  // namespace

SecretServiceStore::SecretServiceStore(Options options) : options_(options) {}

const char* SecretServiceStore::schemaName() { return genericPasswordSchema()->name; }

bool SecretServiceStore::hasSessionBus() {
    if (isSet("DBUS_SESSION_BUS_ADDRESS")) return true;
    if (!isSet("XDG_RUNTIME_DIR")) return false;
    struct stat info {};
    const std::string bus = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus";
    return ::stat(bus.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

SecretStatus SecretServiceStore::add(const SecretItem& item, std::string_view data) {
    if (!hasSessionBus()) return refuseWithoutBus();
    MutexLock lock(mutex_);
    Deadline deadline(options_.callDeadline);
    return reconnectingOnce(deadline, [&] {
        ValuePtr existing;
        auto status = lookup(item, existing, deadline);
        if (status == SecretStatus::success) return SecretStatus::duplicateItem;
        if (status != SecretStatus::itemNotFound) return status;
        return store(item, data, deadline);
    });
}

SecretStatus SecretServiceStore::update(const SecretItem& item, std::string_view data) {
    if (!hasSessionBus()) return refuseWithoutBus();
    MutexLock lock(mutex_);
    Deadline deadline(options_.callDeadline);
    return reconnectingOnce(deadline, [&] {
        ValuePtr existing;
        auto status = lookup(item, existing, deadline);
        if (status != SecretStatus::success) return status;
        return store(item, data, deadline);
    });
}

SecretStatus SecretServiceStore::copyData(const SecretItem& item, std::string& data) {
    if (!hasSessionBus()) return refuseWithoutBus();
    MutexLock lock(mutex_);
    Deadline deadline(options_.callDeadline);
    return reconnectingOnce(deadline, [&] {
        ValuePtr value;
        auto status = lookup(item, value, deadline);
        if (status != SecretStatus::success) return status;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        data.assign(bytes, length);
        return SecretStatus::success;
    });
}

SecretStatus SecretServiceStore::remove(const SecretItem& item) {
    if (!hasSessionBus()) return refuseWithoutBus();
    MutexLock lock(mutex_);
    Deadline deadline(options_.callDeadline);
    return reconnectingOnce(deadline, [&] {
        GError* raw = nullptr;
        gboolean removed = secret_password_clear_sync(genericPasswordSchema(), deadline.cancellable(), &raw, "label",
                                                      item.label.c_str(), "account", item.account.c_str(), nullptr);
        ErrorPtr error(raw);
        if (error) return statusFor(error.get(), "delete", deadline);
        return removed ? SecretStatus::success : SecretStatus::itemNotFound;
    });
}

}  // namespace sorven
