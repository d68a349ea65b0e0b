/*
 * Holds the camera tiles by section and answers what is asked about them. A reload replaces all
 * sections and derives the tile to select from the same lists, so the returned path fits the new
 * contents. Later questions about a tile's width or a click go through one bounds-checked lookup,
 * which turns a path left over from an earlier list into null. Stepping between lenses uses none
 * of this state, only the camera passed in.
 */
#include "app/composition/model/CameraDrawerModel.h"

namespace sorven::composition {

std::optional<IndexPath> CameraDrawerModel::reload(const std::vector<Camera>& phones, const std::vector<Camera>& locals,
                                                   const std::optional<Camera>& selected) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    sections_[0] = {Camera::noCamera()};
    // With no phones, item 0 of this section is the set-up tile. The search below walks phones,
    // not the section, so it can't select that tile.
    sections_[1] = phones.empty() ? std::vector<Camera>{Camera::setupCamera()} : phones;
    sections_[2] = locals;

    // Section 0 holds one tile after every reload, so this path exists. A selected camera that
    // isn't found gives no path instead.
    if (!selected) return IndexPath{0, 0};
    std::optional<IndexPath> match;
    if (selected->isClient()) {
        const auto& phone = selected->networkDevice();
        // Should several match, the last one wins.
        for (int i = 0; i < static_cast<int>(phones.size()); ++i) {
            const auto& candidate = phones[i].networkDevice();
            if (phone && candidate && candidate->deviceID() == phone->deviceID()) match = IndexPath{1, i};
        }
        return match;
    }
    // Only a local camera has a unique id; the explicit "no camera" of a
    // camera layer matches nothing.
    const auto id = selected->localDeviceID();
    if (!id) return std::nullopt;
    for (int i = 0; i < static_cast<int>(locals.size()); ++i)
        if (locals[i].localDeviceID() == id) match = IndexPath{2, i};
    return match;
}

int CameraDrawerModel::numberOfItems(int section) const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (section < 0 || section >= sectionCount) return 0;
    return static_cast<int>(sections_[section].size());
}

const Camera* CameraDrawerModel::camera(IndexPath path) const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // An unknown section counts zero items, so this one test also keeps sections_ from being
    // indexed out of range.
    if (path.item < 0 || path.item >= numberOfItems(path.section)) return nullptr;
    return &sections_[path.section][path.item];
}

int CameraDrawerModel::itemWidth(IndexPath path) const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const Camera* shown = camera(path);
    if (path.section == 1 && shown && shown->kind() != Camera::Kind::setupCamera) return phoneTileWidth;
    return tileWidth;
}

CameraDrawerModel::Choice CameraDrawerModel::choose(IndexPath path) const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const Camera* shown = camera(path);
    if (!shown) return {};
    if (shown->kind() == Camera::Kind::setupCamera) return {Choice::Kind::connectPhone, std::nullopt};
    return {Choice::Kind::selectCamera, *shown};
}

DeviceInformation::CaptureDevicePtr CameraDrawerModel::switchLens(const Camera& camera,
                                                                  const DeviceInformation::CaptureDevicePtr& marked,
                                                                  bool next) {
    if (!marked || camera.kind() != Camera::Kind::networkCamera || !camera.networkDevice()) return nullptr;
    const auto information = camera.networkDevice()->deviceInformation();
    if (!information || !information->captureDevices() || information->captureDevices()->empty()) return nullptr;
    const auto& lenses = *information->captureDevices();
    const int count = static_cast<int>(lenses.size());
    for (int i = 0; i < count; ++i) {
        // Lenses are compared by type, so marked need not be the same object as the entry in the
        // list.
        if (!lenses[i] || lenses[i]->type() != marked->type()) continue;
        // Stepping back adds count - 1 so the remainder can't go negative: of three lenses, back
        // from 0 gives (0 + 2) % 3 = 2, and forward from 2 gives 0. A lone lens yields itself.
        return lenses[(i + (next ? 1 : count - 1)) % count];
    }
    return nullptr;
}

}  // namespace sorven::composition
