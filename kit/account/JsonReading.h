// Strict reading of the account service's JSON answers into value records:
// a required key that is missing or null, a value of the wrong kind, an
// unknown enumeration text or a URL that does not parse fails the whole
// answer. Failure texts name the key, never a value from the answer (it may
// hold a token). Outside input: size and nesting depth are bounded.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kit/platform/Result.h"
#include "kit/platform/http/HttpError.h"

namespace sorven {

struct JsonDecodingFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses `text` as one JSON value; nesting deeper than 64 levels fails.
nlohmann::json parseAnswerJson(std::string_view text);

// An absolute URL as the records keep it: a scheme, then no space, control
// or non-ASCII byte.
bool isParseableURL(std::string_view text);

class JsonObjectReader {
public:
    // `path` names the object in failure texts ("user.settings").
    JsonObjectReader(const nlohmann::json& json, std::string path);

    std::string requiredString(const char* key) const;
    std::optional<std::string> optionalString(const char* key) const;
    std::int64_t requiredInteger(const char* key) const;
    std::optional<std::int64_t> optionalInteger(const char* key) const;
    // Any JSON number.
    double requiredDouble(const char* key) const;
    std::string requiredURL(const char* key) const;
    std::optional<std::string> optionalURL(const char* key) const;

    // Present and not null.
    const nlohmann::json* find(const char* key) const;
    const nlohmann::json& required(const char* key) const;
    std::string pathOf(const char* key) const { return path_ + "." + key; }

    template <class T>
    T requiredRecord(const char* key) const {
        return T::decode(required(key), pathOf(key));
    }
    template <class T>
    std::optional<T> optionalRecord(const char* key) const {
        if (auto v = find(key)) return T::decode(*v, pathOf(key));
        return std::nullopt;
    }
    template <class T>
    std::vector<T> requiredArray(const char* key) const {
        return decodeArray<T>(required(key), pathOf(key));
    }
    template <class T>
    std::optional<std::vector<T>> optionalArray(const char* key) const {
        if (auto v = find(key)) return decodeArray<T>(*v, pathOf(key));
        return std::nullopt;
    }

    template <class T>
    static std::vector<T> decodeArray(const nlohmann::json& json, const std::string& path) {
        if (!json.is_array()) throw JsonDecodingFailure("\"" + path + "\" is not an array");
        std::vector<T> out;
        out.reserve(json.size());
        std::size_t index = 0;
        for (const auto& element : json) out.push_back(T::decode(element, path + "[" + std::to_string(index++) + "]"));
        return out;
    }

private:
    const nlohmann::json& json_;
    std::string path_;
};

// Decodes a whole answer body into `T` (which offers
// `static T decode(const nlohmann::json&, const std::string& path)`),
// or the decoding error the HTTP client's callers receive.
template <class T>
Result<T, HttpError> decodeAnswer(std::string_view body, const std::string& root) {
    try {
        return T::decode(parseAnswerJson(body), root);
    } catch (const JsonDecodingFailure& failure) {
        return HttpError{HttpError::Code::decoding, std::string("The data couldn't be read: ") + failure.what(), {}};
    }
}

// The same for an answer that is a JSON array of `T`.
template <class T>
Result<std::vector<T>, HttpError> decodeAnswerArray(std::string_view body, const std::string& root) {
    try {
        return JsonObjectReader::decodeArray<T>(parseAnswerJson(body), root);
    } catch (const JsonDecodingFailure& failure) {
        return HttpError{HttpError::Code::decoding, std::string("The data couldn't be read: ") + failure.what(), {}};
    }
}

}  // namespace sorven
