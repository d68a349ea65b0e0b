/*
 * Walks inward from one end of a name over its numeric characters, then parses that run into a
 * value and its byte position.
 */
#include "kit/core/helpers/Incrementer.h"

#include <charconv>

#include "kit/core/helpers/Utf8.h"

namespace sorven {

std::optional<Incrementer> incrementer(std::string_view name, IncrementerMode mode) {
    std::size_t begin = 0;
    std::size_t end = 0;
    if (mode == IncrementerMode::prefix) {
        for (auto cp = utf8::first(name); cp.length && utf8::isNumeric(cp.value); cp = utf8::first(name.substr(end)))
            end += cp.length;
    } else {
        begin = end = name.size();
        for (auto cp = utf8::last(name); cp.length && utf8::isNumeric(cp.value); cp = utf8::last(name.substr(0, begin)))
            begin -= cp.length;
    }
    if (begin == end) return std::nullopt;
    std::int64_t value = 0;
    const char* first = name.data() + begin;
    const char* last = name.data() + end;
    const auto [stop, error] = std::from_chars(first, last, value);
    // The run must parse as a whole: in "12²" parsing stops before the superscript, and twenty
    // nines overflow the integer, so both give nothing.
    if (error != std::errc{} || stop != last || *first == '-' || *first == '+') return std::nullopt;
    return Incrementer{value, begin, end - begin};
}

}  // namespace sorven
