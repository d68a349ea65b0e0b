// What an editor hears of the presses, drags and releases on a
// DraggableTextField. Every operation is optional: the defaults do nothing.
#pragma once

class QMouseEvent;

namespace sorven {

class DraggableTextField;

class DraggableTextFieldDelegate {
public:
    virtual ~DraggableTextFieldDelegate() = default;
    virtual void mouseDownView(DraggableTextField& /*view*/, QMouseEvent& /*event*/) {}
    virtual void mouseDraggedView(DraggableTextField& /*view*/, QMouseEvent& /*event*/) {}
    virtual void mouseUpView(DraggableTextField& /*view*/, QMouseEvent& /*event*/) {}
};

}  // namespace sorven
