// The services of the process that stand beside the engine: the main loop,
// the worker pool, the media library and its cache, the vision gate, the
// keychain, the file signer, the registry of observers and the
// account side (the API client, the calendar, the sign-in state and the
// deep-link handler). They outlive any one engine: the engine's components
// and the platform's callbacks reach them on their own, so the process makes
// each once and keeps it.
//
// The application's `main` reaches them once, in the order of `standard()`,
// and hands them with the engine to the shell, which hands every screen's
// builder the ones it needs; no window reads them any other way.
#pragma once

#include <memory>

namespace sorven {

class AuthenticationHelper;
class CalendarHelper;
class DeepLinkHandler;
class FileSigner;
class Keychain;
class LibraryCacheManager;
class MainLoop;
class MediaLibrary;
class SorvenAPI;
class SorvenNotificationCenter;
class WorkerPool;
namespace vision {
class VisionGate;
}

struct ProcessServices {
    MainLoop& main;
    WorkerPool& workers;
    Keychain& keychain;
    std::shared_ptr<MediaLibrary> library;
    LibraryCacheManager& libraryCache;
    FileSigner& signer;
    vision::VisionGate& vision;
    // Where the account side and the link server's camera socket tell the
    // screens of sign-ins, calendar changes and camera clients.
    SorvenNotificationCenter& notifications;
    SorvenAPI& api;
    CalendarHelper& calendar;
    AuthenticationHelper& account;
    DeepLinkHandler& deepLinks;

    // The process's, made (on first use) in the order of the members: the
    // loops first, the settings and the library next, then what reads the
    // library and the screen, the registry of observers, and last the
    // account side, which posts to it, each part after the API client it
    // calls. Main loop.
    static ProcessServices standard();
};

}  // namespace sorven
