// A fresh pair of account tokens: the answer of the token renewal. Its
// fields are secrets: never logged, printed or put in an error text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace sorven {

struct NewTokens {
    std::string accessToken;
    std::string refreshToken;

    static NewTokens decode(const nlohmann::json& json, const std::string& path = "tokens");
};

}  // namespace sorven
