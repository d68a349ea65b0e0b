// The rules of the camera drawer without its widgets: its three sections
// ("No camera"; the phones, or the set-up tile when there are none; the
// local cameras), the tile a reload selects, the tiles' sizes, what a
// click on a tile asks for, and the keyboard's lens steps.
//
// Main loop only.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "app/composition/model/IndexPath.h"
#include "app/model/shared/MainThread.h"
#include "kit/messages/DeviceInformation.h"
#include "kit/scenes/Camera.h"

namespace sorven::composition {

class CameraDrawerModel {
public:
    static constexpr int sectionCount = 3;
    static constexpr int tileHeight = 95;
    static constexpr int tileWidth = 132;
    // A phone tile makes room for its lens buttons.
    static constexpr int phoneTileWidth = 212;
    static constexpr int spacing = 12;
    static constexpr int inset = 12;
    static constexpr int separatorWidth = 2;

    // Made on the GUI thread that pumps `main`.
    explicit CameraDrawerModel(Executor* main) : mainThread_(main) {}

    struct Choice {
        enum class Kind { nothing, connectPhone, selectCamera };
        Kind kind = Kind::nothing;
        std::optional<Camera> camera;
    };

    // Returns the tile to select; none leaves the selection as it is.
    std::optional<IndexPath> reload(const std::vector<Camera>& phones, const std::vector<Camera>& locals,
                                    const std::optional<Camera>& selected);

    int numberOfItems(int section) const;
    // Null outside the sections (a stale click after a reload).
    const Camera* camera(IndexPath path) const;
    int itemWidth(IndexPath path) const;
    // The footer after the last section is transparent.
    static bool isFooterVisible(int section) { return section < sectionCount - 1; }
    Choice choose(IndexPath path) const;

    // The lens after (or before) `marked` in the phone's own list of
    // lenses, wrapping; none when the tile is not a phone that reported
    // lenses or `marked` is not among them.
    static DeviceInformation::CaptureDevicePtr switchLens(const Camera& camera,
                                                          const DeviceInformation::CaptureDevicePtr& marked, bool next);

private:
    MainThread mainThread_;
    std::array<std::vector<Camera>, sectionCount> sections_;
};

}  // namespace sorven::composition
