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

#include <map>
#include <string>
#include <vector>

#include "kit/core/settings/Bitrate.h"
#include "kit/core/settings/KeychainUserDefault.h"
#include "kit/core/settings/SelectedAudioDevice.h"
#include "kit/core/settings/UserDefault.h"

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
    // Identifiers of every camera seen so far, oldest first.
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

    // Appends each camera identifier not yet in `cameraHistory`, in order,
    // one write per new identifier.
    static void updateAvailableCameras(const std::vector<std::string>& cameraIDs);
};

}  // namespace sorven
