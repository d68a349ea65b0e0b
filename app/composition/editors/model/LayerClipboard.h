// The general clipboard as the layer editors use it: one typed item of raw
// bytes. Declaring a type drops whatever the clipboard held. Main loop.
#pragma once

#include <optional>
#include <string>

namespace sorven::editors {

class LayerClipboard {
public:
    virtual ~LayerClipboard() = default;
    // Replaces the clipboard's content by `data` under `type` alone.
    virtual void setData(const std::string& type, const std::string& data) = 0;
    // The bytes under `type`; nothing when the clipboard holds none.
    virtual std::optional<std::string> data(const std::string& type) const = 0;
};

}  // namespace sorven::editors
