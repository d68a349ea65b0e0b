// The signed-in user as the account service describes it (GET "user"), with
// its role and settings. Value records; read and written as JSON with keys
// equal to the field names. Two users are the same user when their ids are.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sorven {

enum class UserRole { admin, user, investor };

std::string_view rawValue(UserRole role);
std::optional<UserRole> userRole(std::string_view rawValue);

struct User {
    struct Settings {
        // Integers, not Booleans: present and not 0 means on.
        std::optional<std::int64_t> gCalConnected;
        std::optional<std::int64_t> productUpdates;

        bool isCalendarConnected() const { return gCalConnected.value_or(0) != 0; }
        bool wantsProductUpdates() const { return productUpdates.value_or(0) != 0; }

        static Settings decode(const nlohmann::json& json, const std::string& path);
        nlohmann::json toJson() const;
    };

    std::string name;
    std::string email;
    std::optional<UserRole> role;
    double created = 0;
    std::string id;
    Settings settings;

    static User decode(const nlohmann::json& json, const std::string& path = "user");
    nlohmann::json toJson() const;

    bool operator==(const User& other) const { return id == other.id; }
};

}  // namespace sorven
