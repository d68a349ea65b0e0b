// The rules of a layer editor frame over the current scene's layers of one
// kind (image or text): the stack (index 0 drawn lowest), the selection,
// moving, centring, the behind-the-person mask, re-stacking, deleting,
// copying and pasting, and the commit.
//
// The list holds the scene's own records: a change to a layer's fields is
// made on the scene's record at once and survives closing without a
// commit, as the user expects of an edit in place; adding, removing and
// re-stacking reach the scene only through a commit.
//
// Geometry is in widget coordinates (y down) of the preview the editor is
// laid over; positions are stored through EditorGeometry. Main loop only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/composition/editors/model/EditorGeometry.h"
#include "app/composition/editors/model/LayerClipboard.h"
#include "app/composition/editors/model/LayerKind.h"
#include "app/model/canvas/ExpandableButtonType.h"
#include "kit/account/AnalyticsClient.h"
#include "kit/core/helpers/PrettyPrinters.h"

namespace sorven::editors {

template <class Layer>
class LayerEditorModel {
public:
    using LayerPtr = std::shared_ptr<Layer>;
    using Kind = LayerKind<Layer>;

    struct Ports {
        std::function<void(const std::string& event, const std::optional<AnalyticsProperties>&)> track;
        // The title of the scene on show.
        std::function<std::string()> sceneTitle;
        std::shared_ptr<LayerClipboard> clipboard;
        // The presenter's commit; does nothing once the presenter is gone.
        std::function<void(const std::vector<LayerPtr>&)> commit;
        std::function<void()> showBehindHint;
    };

    explicit LayerEditorModel(Ports ports) : ports_(std::move(ports)) {}

    const std::vector<LayerPtr>& overlays() const { return overlays_; }
    std::size_t count() const { return overlays_.size(); }
    // -1 while the list is empty.
    int currentIndex() const { return currentIndex_; }
    LayerPtr current() const {
        return currentIndex_ >= 0 && currentIndex_ < int(overlays_.size()) ? overlays_[currentIndex_] : nullptr;
    }

    void setOverlays(std::vector<LayerPtr> overlays) {
        overlays_ = std::move(overlays);
        selectTop();
    }
    void selectTop() { currentIndex_ = int(overlays_.size()) - 1; }
    bool select(int index) {
        if (index < 0 || index >= int(overlays_.size())) return false;
        currentIndex_ = index;
        return true;
    }
    // On top of the stack, selected.
    void append(LayerPtr layer) {
        overlays_.push_back(std::move(layer));
        selectTop();
    }
    LayerPtr removeCurrent() {
        auto layer = current();
        if (!layer) return nullptr;
        overlays_.erase(overlays_.begin() + currentIndex_);
        selectTop();
        return layer;
    }

    // The selected layer now lies at `frame` (widget coordinates, its shown size).
    void moveCurrent(const Rect& frame, const Size<double>& preview) {
        if (auto layer = current()) Kind::setPosition(*layer, quadForFrame(frame, preview));
    }

    // Centres the selected layer keeping `shownSize`; a text never placed is
    // left alone and reports nothing.
    bool centreCurrent(const Size<double>& shownSize, const Size<double>& preview) {
        auto layer = current();
        if (!layer || !Kind::position(*layer)) return false;
        Kind::setPosition(*layer, quadForFrame(centredFrame(shownSize, preview), preview));
        track("center", std::nullopt);
        return true;
    }

    void setMask(ExpandableButtonType option) {
        auto layer = current();
        if (!layer) return;
        const bool background = option == ExpandableButtonType::maskBackground;
        bool hint = false;
        layer->update([&](auto& c) {
            c.controlMaskValue = std::string(rawValue(option));
            if (option == ExpandableButtonType::maskForeground) c.isMasked = false;
            if (background) {
                // Only a layer that was explicitly in front learns that it now goes behind.
                hint = c.isMasked == std::optional<bool>(false);
                c.isMasked = true;
            }
        });
        if (hint && ports_.showBehindHint) ports_.showBehindHint();
        const bool foreground = option == ExpandableButtonType::maskForeground;
        track("mask", AnalyticsProperties{{"mask", std::string(foreground ? "foreground" : "background")}});
    }

    // The move Order makes, as (from, to) indices; nothing for "orderNone".
    struct Move {
        int from = 0;
        int to = 0;
        bool toFront = false;
    };
    std::optional<Move> order(ExpandableButtonType option) {
        if (option != ExpandableButtonType::orderFront && option != ExpandableButtonType::orderBack)
            return std::nullopt;
        auto layer = current();
        if (!layer) return std::nullopt;
        const Move move{currentIndex_, option == ExpandableButtonType::orderFront ? int(overlays_.size()) - 1 : 0,
                        option == ExpandableButtonType::orderFront};
        overlays_.erase(overlays_.begin() + move.from);
        overlays_.insert(overlays_.begin() + move.to, layer);
        currentIndex_ = move.to;
        track("order", AnalyticsProperties{{"order", std::string(move.toFront ? "front" : "back")}});
        return move;
    }

    // The removed layer's index when confirmed; then the top layer is
    // selected, or the editor commits its empty list.
    std::optional<int> deleteCurrent(bool confirmed) {
        std::optional<int> removed;
        if (confirmed && current()) {
            removed = currentIndex_;
            removeCurrent();
            track("delete", AnalyticsProperties{{"scene", title()}});
        }
        selectTop();
        if (overlays_.empty()) commit();
        return removed;
    }

    void copyCurrent() const {
        auto layer = current();
        if (!layer || !ports_.clipboard) return;
        ports_.clipboard->setData(Kind::clipboardType, uuidToString(layer->id()));
    }

    // The pasted copy, on top and selected; nothing when the clipboard holds
    // no id of a layer in this list.
    LayerPtr paste() {
        if (!ports_.clipboard) return nullptr;
        const auto data = ports_.clipboard->data(Kind::clipboardType);
        if (!data || !isValidUtf8(std::span(reinterpret_cast<const std::uint8_t*>(data->data()), data->size())))
            return nullptr;
        for (const auto& layer : overlays_) {
            if (uuidToString(layer->id()) != *data) continue;
            auto copy = layer->copyLayer();
            append(copy);
            return copy;
        }
        return nullptr;
    }

    void commit() const {
        if (ports_.commit) ports_.commit(overlays_);
    }

    void track(const std::string& what, const std::optional<AnalyticsProperties>& properties) const {
        if (ports_.track) ports_.track(std::string(Kind::eventPrefix) + what, properties);
    }
    std::string title() const { return ports_.sceneTitle ? ports_.sceneTitle() : std::string(); }
    const Ports& ports() const { return ports_; }

private:
    Ports ports_;
    std::vector<LayerPtr> overlays_;
    int currentIndex_ = -1;
};

}  // namespace sorven::editors
