// The desktop's general clipboard as the layer editors use it: one custom
// MIME type holding raw bytes. GUI thread.
#pragma once

#include "app/composition/editors/model/LayerClipboard.h"

namespace sorven::editors {

class QtLayerClipboard final : public LayerClipboard {
public:
    void setData(const std::string& type, const std::string& data) override;
    std::optional<std::string> data(const std::string& type) const override;
};

}  // namespace sorven::editors
