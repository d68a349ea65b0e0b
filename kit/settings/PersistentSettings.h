// The desktop application's user settings and remembered state. Each
// persisted setting is one process-wide binding of the standard defaults
// store under a key equal to its name, made on first use; use it as
//   PersistentSettings::audioIsMuted().wrappedValue()          read
//   PersistentSettings::audioIsMuted().setWrappedValue(true)   write + flush
//   PersistentSettings::audioIsMuted().modifyWrappedValue(f)   read, change, write
//   PersistentSettings::audioIsMuted().projectedValue()        change stream
// The account tokens bind the same way but live in the keychain, never in
// the settings file. `usePeerToPeer` is kept in memory only.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "kit/settings/Bitrate.h"
#include "kit/settings/KeychainUserDefault.h"
#include "kit/settings/SelectedAudioDevice.h"
#include "kit/settings/UserDefault.h"

namespace sorven {

class PersistentSettings {
public:
    PersistentSettings() = delete;

    // The media library folder; defaults to $XDG_DATA_HOME/ + the build
    // constant `libraryFolderName` (constants must be configured first).
    static UserDefault<std::string>& libraryLocation();
    // Default "" (empty, not nothing).
    static UserDefault<std::string>& streamURL();
    static UserDefault<std::map<std::string, std::string>>& signedVideos();
    static KeychainUserDefault& accessToken();
    static KeychainUserDefault& refreshToken();
    static UserDefault<bool>& shouldShowLibraryNotification();
    static UserDefault<SelectedAudioDevice>& selectedAudioDevice();
    static UserDefault<bool>& audioIsMuted();
    static UserDefault<DefaultsStore::Date>& lastOpenedLibraryDate();
    static UserDefault<bool>& cameraGridOn();
    static UserDefault<bool>& watermarkOn();
    // Default medium; nothing only when the stored JSON is not a bit rate.
    static UserDefault<Bitrate>& selectedBitrate();
    static UserDefault<bool>& alwaysOnTop();
    static UserDefault<std::string>& lastLaunchedVersion();
    static UserDefault<std::string>& lastOpenedTimelinePath();
    static UserDefault<bool>& appAddedToPrivacyScreenPermissionList();
    // Identifiers of the cameras seen so far, oldest first: at most
    // `maximumCameraHistory`, the newest kept (see updateAvailableCameras).
    static UserDefault<std::vector<std::string>>& cameraHistory();
    // Capture screens with the legacy inputs (a display input and a still
    // window input) instead of the one grab stream; false when never set.
    // Read when a screen capture session or the capture-session manager is
    // made.
    static UserDefault<bool>& legacyScreenCapture();

    // This installation's identifier: an upper-case UUID made and stored on
    // the first read, the stored one afterwards.
    static std::string deviceID();

    // False at every launch; safe to read and write from any thread.
    static bool usePeerToPeer();
    static void setUsePeerToPeer(bool value);

    // A user's phones, webcams and capture cards over the years: a few
    // dozen at most. Any host on the network can announce a new phone, so
    // the history is bounded, and so is each identifier (a phone's is
    // bounded to the same length where its link reads it).
    static constexpr std::size_t maximumCameraHistory = 64;
    static constexpr std::size_t maximumCameraIDLength = 256;

    // Appends the camera identifiers not yet in `cameraHistory`, in order,
    // with one write for all of them. Identifiers that are empty, longer
    // than `maximumCameraIDLength` or not UTF-8 are not kept. When the
    // history grows past `maximumCameraHistory`, the oldest entries go,
    // never one of `cameraIDs`. A stored history beyond these bounds (from
    // an older version) is trimmed the same way by the next call, whatever
    // it holds. Nothing new and nothing to trim: no write.
    static void updateAvailableCameras(const std::vector<std::string>& cameraIDs);
};

}  // namespace sorven
