// How a setting's value type maps to a defaults-store value: texts, Booleans,
// dates, lists of texts and dictionaries of texts are stored as plain values,
// `StructuredUserDefault` types in their JSON form. A stored value of another
// kind reads as nothing, so the binding falls back to its default.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/StructuredUserDefault.h"
#include "kit/platform/DefaultsStore.h"

namespace sorven {

// Each specialization turns one setting type into a defaults-store value and back. The general
// template is only declared, so using a type that has no specialization fails to compile instead
// of falling back to some default form. The text, Boolean, list and dictionary reads check the
// stored kind and JSON type before converting and give nullopt on a mismatch, while writing wraps
// the value without a check.
template <class T>
struct UserDefaultCoding;

template <>
struct UserDefaultCoding<std::string> {
    static std::optional<std::string> read(const DefaultsStore::Value& v) {
        if (v.kind != DefaultsStore::Kind::plain || !v.json.is_string()) return std::nullopt;
        return v.json.get<std::string>();
    }
    static DefaultsStore::Value write(const std::string& value) { return DefaultsStore::Value::plain(value); }
};

template <>
struct UserDefaultCoding<bool> {
    static std::optional<bool> read(const DefaultsStore::Value& v) {
        // Only a real JSON Boolean counts: a stored number 1 or the text "true" reads as nothing.
        if (v.kind != DefaultsStore::Kind::plain || !v.json.is_boolean()) return std::nullopt;
        return v.json.get<bool>();
    }
    static DefaultsStore::Value write(bool value) { return DefaultsStore::Value::plain(value); }
};

template <>
struct UserDefaultCoding<DefaultsStore::Date> {
    // The kind check is left to asDate, whose empty result passes straight through as "no value".
    static std::optional<DefaultsStore::Date> read(const DefaultsStore::Value& v) { return v.asDate(); }
    static DefaultsStore::Value write(DefaultsStore::Date value) { return DefaultsStore::Value::date(value); }
};

template <>
struct UserDefaultCoding<std::vector<std::string>> {
    static std::optional<std::vector<std::string>> read(const DefaultsStore::Value& v) {
        if (v.kind != DefaultsStore::Kind::plain || !v.json.is_array()) return std::nullopt;
        std::vector<std::string> out;
        out.reserve(v.json.size());
        for (const auto& item : v.json) {
            // One element of another type rejects the whole list: ["a", 1] reads as nothing, not
            // as ["a"]. An empty array is still a value and gives an empty list.
            if (!item.is_string()) return std::nullopt;
            out.push_back(item.get<std::string>());
        }
        return out;
    }
    static DefaultsStore::Value write(const std::vector<std::string>& value) {
        return DefaultsStore::Value::plain(value);
    }
};

template <>
struct UserDefaultCoding<std::map<std::string, std::string>> {
    static std::optional<std::map<std::string, std::string>> read(const DefaultsStore::Value& v) {
        if (v.kind != DefaultsStore::Kind::plain || !v.json.is_object()) return std::nullopt;
        std::map<std::string, std::string> out;
        for (const auto& [key, item] : v.json.items()) {
            // As with lists, a single value that is not text rejects the whole dictionary, so a
            // caller never gets part of one.
            if (!item.is_string()) return std::nullopt;
            out.emplace(key, item.get<std::string>());
        }
        return out;
    }
    static DefaultsStore::Value write(const std::map<std::string, std::string>& value) {
        return DefaultsStore::Value::plain(value);
    }
};

}  // namespace sorven
