// Which side of the phone a lens looks from. The lens kinds are defined with
// the device messages; this mapping works on any enumeration with their
// cases, so the core library needs nothing from the link layer.
#pragma once

namespace sorven {

enum class CaptureDevicePosition { front, back };

// `none` and `selfie` look from the front; `ultraWide`, `wide` and
// `telephoto` from the back.
template <class CaptureDeviceType>
constexpr CaptureDevicePosition position(CaptureDeviceType type) {
    switch (type) {
        case CaptureDeviceType::none:
        case CaptureDeviceType::selfie: return CaptureDevicePosition::front;
        case CaptureDeviceType::ultraWide:
        case CaptureDeviceType::wide:
        case CaptureDeviceType::telephoto: return CaptureDevicePosition::back;
    }
    return CaptureDevicePosition::back;
}

}  // namespace sorven
