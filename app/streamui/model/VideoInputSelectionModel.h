// The video capture device chosen in a picker: observers hear of a change
// before the new choice is stored, then read it from the model.
//
// Owned by the view that holds the picker; main loop only.
#pragma once

#include <optional>

#include "kit/live/capture/CaptureDevice.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven::streamui {

class VideoInputSelectionModel {
public:
    const std::optional<CaptureDevice>& selectedVideoDevice() const { return selectedVideoDevice_; }
    void setSelectedVideoDevice(std::optional<CaptureDevice> device) {
        willChange_.send(true);
        selectedVideoDevice_ = std::move(device);
    }
    AnyPublisher<bool> objectWillChange() const { return willChange_.eraseToAnyPublisher(); }

private:
    std::optional<CaptureDevice> selectedVideoDevice_;
    PassthroughSubject<bool> willChange_;
};

}  // namespace sorven::streamui
