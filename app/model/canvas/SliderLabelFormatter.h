// How an expandable slider writes its value under its title: a percentage
// ("37%", the value cut towards zero), a scale ("1.3x", one decimal) or a
// text of the host's own.
#pragma once

#include <functional>
#include <string>

namespace sorven {

class SliderLabelFormatter {
public:
    enum class Kind { custom, percent, scale };

    static SliderLabelFormatter percent() { return SliderLabelFormatter(Kind::percent, nullptr); }
    static SliderLabelFormatter scale() { return SliderLabelFormatter(Kind::scale, nullptr); }
    static SliderLabelFormatter custom(std::function<std::string(double)> format) {
        return SliderLabelFormatter(Kind::custom, std::move(format));
    }

    Kind kind() const { return kind_; }
    std::string text(double value) const;

private:
    SliderLabelFormatter(Kind kind, std::function<std::string(double)> format)
        : kind_(kind), format_(std::move(format)) {}

    Kind kind_;
    std::function<std::string(double)> format_;
};

}  // namespace sorven
