// What one HTTP request of the HTTP client carries: method, URL, headers and
// a body (plain bytes or a multipart form). A plain value: interceptors adapt
// a copy before every send, so the caller's request is never changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorven {

// Header fields in order; names compare without regard to letter case.
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    // Replaces every field of that name with one field.
    void set(std::string_view name, std::string_view value);
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    // The first field of that name.
    std::optional<std::string> value(std::string_view name) const;
    bool contains(std::string_view name) const { return value(name).has_value(); }

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    void clear() { fields_.clear(); }

    static bool namesEqual(std::string_view a, std::string_view b);

private:
    std::vector<Field> fields_;
};

// One part of a multipart form: its content is bytes held here or a file
// read while the form is sent.
struct MultipartPart {
    std::string name;
    std::optional<std::string> fileName;
    std::optional<std::string> contentType;
    std::string data;  // used when `file` is empty
    std::optional<std::filesystem::path> file;
};

struct MultipartForm {
    std::vector<MultipartPart> parts;
    // A form of at least this many bytes is sent straight from its files;
    // a smaller one is read into memory before it goes out.
    std::uintmax_t memoryThreshold = 10'000'000;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    std::optional<MultipartForm> multipart;
};

}  // namespace sorven
