/*
 * Gathers the process's shared instances into one struct whose members are references, apart from
 * the media library, held by shared ownership. Copying the struct therefore copies no service.
 */
#include "kit/wiring/ProcessServices.h"

#include "kit/account/AuthenticationHelper.h"
#include "kit/account/CalendarHelper.h"
#include "kit/account/DeepLinkHandler.h"
#include "kit/account/SorvenAPI.h"
#include "kit/compositing/vision/VisionGate.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/WorkerPool.h"
#include "kit/scenes/library/LibraryCacheManager.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/settings/Keychain.h"
#include "kit/timeline/signing/FileSigner.h"

namespace sorven {

// The designators must follow the members' declaration order, so moving a member in the struct
// means moving its line here, which also changes when it is made. A reference left out doesn't
// compile, but a missing `library` would just be null.
ProcessServices ProcessServices::standard() {
    // Designated initialisers run in the order written: that order is the
    // order of making.
    return ProcessServices{
        .main = MainLoop::shared(),
        .workers = WorkerPool::shared(),
        .keychain = Keychain::shared(),
        .library = MediaLibrary::shared(),
        .libraryCache = LibraryCacheManager::shared(),
        .signer = FileSigner::shared(),
        .vision = vision::VisionGate::shared(),
        .notifications = SorvenNotificationCenter::shared(),
        .api = SorvenAPI::shared(),
        .calendar = CalendarHelper::shared(),
        .account = AuthenticationHelper::shared(),
        .deepLinks = DeepLinkHandler::shared(),
    };
}

}  // namespace sorven
