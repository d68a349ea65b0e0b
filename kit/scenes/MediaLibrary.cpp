#include "kit/scenes/MediaLibrary.h"

#include "kit/core/settings/PersistentSettings.h"

namespace sorven {

std::shared_ptr<MediaLibrary> MediaLibrary::shared() {
    // A function-local static is made once even when first uses race. The
    // setting's default always names a folder.
    static const std::shared_ptr<MediaLibrary> library =
        std::make_shared<MediaLibrary>(PersistentSettings::libraryLocation().wrappedValue().value_or(std::string()));
    return library;
}

}  // namespace sorven
