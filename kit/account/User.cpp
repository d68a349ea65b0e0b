/*
 * Reads and writes the signed-in user with its role and settings as JSON. User::decode checks the
 * keys in order and throws at the first bad one, so no half-filled user is returned. The role
 * texts live in rawValue alone, which serves both directions.
 */
#include "kit/account/User.h"

#include "kit/account/JsonReading.h"

namespace sorven {

std::string_view rawValue(UserRole role) {
    switch (role) {
        case UserRole::admin: return "admin";
        case UserRole::user: return "user";
        case UserRole::investor: return "investor";
    }
    return "user";
}

std::optional<UserRole> userRole(std::string_view raw) {
    // Searches by comparing with rawValue, case included, so "Admin" finds nothing. A new role
    // must be added to this list as well as to the switch, or it can be written but not read back.
    for (auto role : {UserRole::admin, UserRole::user, UserRole::investor})
        if (rawValue(role) == raw) return role;
    return std::nullopt;
}

User::Settings User::Settings::decode(const nlohmann::json& json, const std::string& path) {
    JsonObjectReader r(json, path);
    Settings s;
    s.gCalConnected = r.optionalInteger("gCalConnected");
    s.productUpdates = r.optionalInteger("productUpdates");
    return s;
}

nlohmann::json User::Settings::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    if (gCalConnected) j["gCalConnected"] = *gCalConnected;
    if (productUpdates) j["productUpdates"] = *productUpdates;
    return j;
}

User User::decode(const nlohmann::json& json, const std::string& path) {
    JsonObjectReader r(json, path);
    User u;
    u.name = r.requiredString("name");
    u.email = r.requiredString("email");
    if (auto raw = r.optionalString("role")) {
        u.role = userRole(*raw);
        // A missing or null role leaves `role` empty, but a text that matches no role fails the
        // whole user.
        if (!u.role) throw JsonDecodingFailure("\"" + r.pathOf("role") + "\" is not a known role");
    }
    u.created = r.requiredDouble("created");
    u.id = r.requiredString("id");
    u.settings = r.requiredRecord<Settings>("settings");
    return u;
}

nlohmann::json User::toJson() const {
    nlohmann::json j = {
        {"name", name}, {"email", email}, {"created", created}, {"id", id}, {"settings", settings.toJson()}};
    // Left out when empty, which decode reads back as no role.
    if (role) j["role"] = std::string(rawValue(*role));
    return j;
}

}  // namespace sorven
