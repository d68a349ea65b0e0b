#include "kit/platform/secrets/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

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

// Reports the failure (the message names no secret, only what went wrong)
// and turns it into a status.
SecretStatus statusFor(GError* error, const char* operation) {
    platformLog(PlatformLogLevel::warning,
                std::string("Secret Service ") + operation + " failed: " + (error->message ? error->message : "?"));
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return SecretStatus::locked;
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) return SecretStatus::notAvailable;
    return SecretStatus::failed;
}

// Looks the item up; `found` tells whether it exists.
SecretStatus lookup(const SecretItem& item, ValuePtr& found) {
    GError* raw = nullptr;
    found.reset(secret_password_lookup_binary_sync(genericPasswordSchema(), nullptr, &raw, "label", item.label.c_str(),
                                                   "account", item.account.c_str(), nullptr));
    ErrorPtr error(raw);
    if (error) return statusFor(error.get(), "look-up");
    return found ? SecretStatus::success : SecretStatus::itemNotFound;
}

SecretStatus store(const SecretItem& item, std::string_view data) {
    ValuePtr value(secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain"));
    const std::string displayLabel = item.label + ": " + item.account;
    GError* raw = nullptr;
    // Replaces the data of an item with the same attributes, if there is one.
    secret_password_store_binary_sync(genericPasswordSchema(), SECRET_COLLECTION_DEFAULT, displayLabel.c_str(),
                                      value.get(), nullptr, &raw, "label", item.label.c_str(), "account",
                                      item.account.c_str(), nullptr);
    ErrorPtr error(raw);
    return error ? statusFor(error.get(), "store") : SecretStatus::success;
}

}  // namespace

const char* SecretServiceStore::schemaName() { return genericPasswordSchema()->name; }

SecretStatus SecretServiceStore::add(const SecretItem& item, std::string_view data) {
    std::lock_guard lock(mutex_);
    ValuePtr existing;
    auto status = lookup(item, existing);
    if (status == SecretStatus::success) return SecretStatus::duplicateItem;
    if (status != SecretStatus::itemNotFound) return status;
    return store(item, data);
}

SecretStatus SecretServiceStore::update(const SecretItem& item, std::string_view data) {
    std::lock_guard lock(mutex_);
    ValuePtr existing;
    auto status = lookup(item, existing);
    if (status != SecretStatus::success) return status;
    return store(item, data);
}

SecretStatus SecretServiceStore::copyData(const SecretItem& item, std::string& data) {
    std::lock_guard lock(mutex_);
    ValuePtr value;
    auto status = lookup(item, value);
    if (status != SecretStatus::success) return status;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    data.assign(bytes, length);
    return SecretStatus::success;
}

SecretStatus SecretServiceStore::remove(const SecretItem& item) {
    std::lock_guard lock(mutex_);
    GError* raw = nullptr;
    gboolean removed = secret_password_clear_sync(genericPasswordSchema(), nullptr, &raw, "label", item.label.c_str(),
                                                  "account", item.account.c_str(), nullptr);
    ErrorPtr error(raw);
    if (error) return statusFor(error.get(), "delete");
    return removed ? SecretStatus::success : SecretStatus::itemNotFound;
}

}  // namespace sorven
