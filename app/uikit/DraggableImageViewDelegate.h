// What an editor hears of the presses, drags and releases on a
// DraggableImageView. Every operation is optional: the defaults do nothing.
#pragma once

class QMouseEvent;

namespace sorven {

class DraggableImageView;

class DraggableImageViewDelegate {
public:
    virtual ~DraggableImageViewDelegate() = default;
    virtual void mouseDownView(DraggableImageView& /*view*/, QMouseEvent& /*event*/) {}
    virtual void mouseDraggedView(DraggableImageView& /*view*/, QMouseEvent& /*event*/) {}
    virtual void mouseUpView(DraggableImageView& /*view*/, QMouseEvent& /*event*/) {}
};

}  // namespace sorven
