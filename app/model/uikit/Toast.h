// The application's standard notices: each case carries what its notice
// needs and yields the title shown and the name of its left icon in the
// kit's icon catalogue. Plain values, built and read on the GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "kit/scenes/ScreenCaptureSessionInputType.h"

namespace sorven {

class Toast {
public:
    struct SorvenCamera {
        std::string name;
        std::string lens;
    };
    struct Guides {
        bool on;
    };
    struct ExternalCamera {
        std::string name;
    };
    struct UserLoggedIn {
        std::string name;
    };
    struct Blur {
        bool on;
    };
    struct Watermark {
        bool on;
    };
    struct FloatingMode {
        bool on;
    };
    struct SceneDeleted {
        std::string title;
    };
    struct SceneChanged {
        std::string title;
    };
    struct ScreenOverlaySourceNotAvailable {
        ScreenCaptureSessionInputType source;
    };
    struct UserLoggedOut {};
    struct RecordingStarted {};
    struct RecordingStopped {};
    struct RecordingFailed {};
    // An ended recording whose writers could not keep up: `lost` of the
    // `offered` pictures are not in its movies.
    struct RecordingLostPictures {
        std::int64_t lost;
        std::int64_t offered;
    };

    using Case = std::variant<SorvenCamera, Guides, ExternalCamera, UserLoggedIn, Blur, Watermark, FloatingMode,
                              SceneDeleted, SceneChanged, ScreenOverlaySourceNotAvailable, UserLoggedOut,
                              RecordingStarted, RecordingStopped, RecordingFailed, RecordingLostPictures>;

    // Any one case is a toast.
    template <class C>
    requires std::is_constructible_v<Case, C> Toast(C value)
        : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

    static Toast sorvenCamera(std::string name, std::string lens) {
        return SorvenCamera{std::move(name), std::move(lens)};
    }
    static Toast guides(bool on) { return Guides{on}; }
    static Toast externalCamera(std::string name) { return ExternalCamera{std::move(name)}; }
    static Toast userLoggedIn(std::string name) { return UserLoggedIn{std::move(name)}; }
    static Toast blur(bool on) { return Blur{on}; }
    static Toast watermark(bool on) { return Watermark{on}; }
    static Toast floatingMode(bool on) { return FloatingMode{on}; }
    static Toast sceneDeleted(std::string title) { return SceneDeleted{std::move(title)}; }
    static Toast sceneChanged(std::string title) { return SceneChanged{std::move(title)}; }
    static Toast screenOverlaySourceNotAvailable(ScreenCaptureSessionInputType source) {
        return ScreenOverlaySourceNotAvailable{std::move(source)};
    }
    static Toast userLoggedOut() { return UserLoggedOut{}; }
    static Toast recordingStarted() { return RecordingStarted{}; }
    static Toast recordingStopped() { return RecordingStopped{}; }
    static Toast recordingFailed() { return RecordingFailed{}; }
    static Toast recordingLostPictures(std::int64_t lost, std::int64_t offered) {
        return RecordingLostPictures{lost, offered};
    }

    std::string title() const;
    // The left icon's name in the icon catalogue; none for the recording
    // notices.
    std::optional<std::string> imageName() const;

    const Case& value() const { return value_; }

private:
    Case value_;
};

}  // namespace sorven
