// The C table: each entry checks the reference, the object and the
// pointers, then hands over to the registry's objects. Results are the
// four-character codes of the interface header.
#include <cerrno>

#include "plugins/camera/CameraPlugin.h"

namespace sorven::camera {

namespace {

constexpr std::int32_t kBadObject = SORVEN_CAMERA_ERROR_BAD_OBJECT;
constexpr std::int32_t kIllegal = SORVEN_CAMERA_ERROR_ILLEGAL_OPERATION;

// The property table's errno results as this interface reports them.
std::int32_t result(int status) {
    // Only a wrong size keeps a code of its own; any other nonzero status is reported as a bad
    // object.
    switch (status) {
        case 0: return 0;
        case -EMSGSIZE: return SORVEN_CAMERA_ERROR_BAD_SIZE;
        default: return kBadObject;
    }
}

// Null for an unknown ID, which callers have to test. The table is used after the registry's lock
// is gone, which works because the registry keeps replaced objects alive.
const plugin::PropertyTable* tableOf(std::uint32_t objectID) {
    auto* object = ObjectRegistry::shared().find(objectID);
    return object ? &object->properties() : nullptr;
}

// The requested UUID is not examined: every query yields the same shared reference, and a null
// output pointer still returns success.
std::int32_t queryInterface(void*, SorvenUUIDBytes, void** outInterface) {
    if (outInterface) *outInterface = const_cast<void*>(static_cast<const void*>(CameraPlugin::shared().ref()));
    return 0;
}

// Nothing is counted here, so the 0 returned is not a remaining count and a host's release
// destroys nothing.
std::uint32_t addRef(void*) { return 0; }
std::uint32_t release(void*) { return 0; }
// Refused in favour of `initializeWithObjectID`, which gives the plug-in the ID it is to use.
std::int32_t initialize(SorvenCameraPluginRef) { return kIllegal; }

std::int32_t initializeWithObjectID(SorvenCameraPluginRef plugin, SorvenCameraHostRef host, std::uint32_t objectID) {
    // The reference is tested only for null; the call goes to the one shared plug-in, whichever
    // reference was passed.
    if (!plugin) return kIllegal;
    return CameraPlugin::shared().initializeWithObjectID(host, objectID);
}

// Reports success and changes nothing: streams and registered objects stay as they are.
std::int32_t teardown(SorvenCameraPluginRef) { return 0; }
void objectShow(SorvenCameraPluginRef, std::uint32_t) {}

// Has no error code to return, so a null address and an unknown object both read as "no such
// property".
bool hasProperty(SorvenCameraPluginRef, std::uint32_t objectID, const SorvenPropertyAddress* address) {
    const auto* table = address ? tableOf(objectID) : nullptr;
    return table && table->hasProperty(*address);
}

std::int32_t isPropertySettable(SorvenCameraPluginRef, std::uint32_t objectID, const SorvenPropertyAddress* address,
                                bool* outIsSettable) {
    const auto* table = address ? tableOf(objectID) : nullptr;
    if (!table) return kBadObject;
    // Without an output pointer the call only confirms that the object exists; the property itself
    // is not looked up.
    if (!outIsSettable) return 0;
    return result(table->isPropertySettable(*address, outIsSettable));
}

std::int32_t getPropertyDataSize(SorvenCameraPluginRef, std::uint32_t objectID, const SorvenPropertyAddress* address,
                                 std::uint32_t qualifierSize, const void* qualifier, std::uint32_t* outDataSize) {
    const auto* table = address ? tableOf(objectID) : nullptr;
    if (!table) return kBadObject;
    // As with settability, a null output pointer ends the call successfully before the table is
    // asked.
    if (!outDataSize) return 0;
    return result(table->getPropertyDataSize(*address, qualifierSize, qualifier, outDataSize));
}

std::int32_t getPropertyData(SorvenCameraPluginRef, std::uint32_t objectID, const SorvenPropertyAddress* address,
                             std::uint32_t qualifierSize, const void* qualifier, std::uint32_t dataSize,
                             std::uint32_t* outDataUsed, void* outData) {
    const auto* table = address ? tableOf(objectID) : nullptr;
    if (!table || !outData) return kBadObject;
    std::uint32_t used = 0;
    const auto status = table->getPropertyData(*address, qualifierSize, qualifier, dataSize, &used, outData);
    // On failure the host gets 0 rather than a partial count, so it cannot take leftover bytes in
    // `outData` for a result. `used` is a local because `outDataUsed` may be null.
    if (outDataUsed) *outDataUsed = status == 0 ? used : 0;
    return result(status);
}

std::int32_t setPropertyData(SorvenCameraPluginRef, std::uint32_t objectID, const SorvenPropertyAddress* address,
                             std::uint32_t qualifierSize, const void* qualifier, std::uint32_t dataSize,
                             const void* data) {
    const auto* table = address ? tableOf(objectID) : nullptr;
    // A null value is refused here, before it can reach a property's setter.
    if (!table || !data) return kBadObject;
    return result(table->setPropertyData(*address, qualifierSize, qualifier, dataSize, data));
}

// Goes from the device to its stream through the stored stream ID, looked up on each call. Null
// when either lookup finds nothing, for instance while the device's stream ID does not yet name a
// registered stream.
Stream* streamOfDevice(std::uint32_t deviceID) {
    auto* device = ObjectRegistry::shared().findAs<Device>(deviceID);
    return device ? ObjectRegistry::shared().findAs<Stream>(device->streamID()) : nullptr;
}

// Suspending has no state of its own: it is the same `stop` that `deviceStopStream` makes, and
// `deviceResume` likewise calls `start`. A resume therefore starts the stream whether or not it
// was running before the suspend.
std::int32_t deviceSuspend(SorvenCameraPluginRef, std::uint32_t deviceID) {
    auto* stream = streamOfDevice(deviceID);
    if (!stream) return kBadObject;
    stream->stop();
    return 0;
}

std::int32_t deviceResume(SorvenCameraPluginRef, std::uint32_t deviceID) {
    auto* stream = streamOfDevice(deviceID);
    if (!stream) return kBadObject;
    stream->start();
    return 0;
}

// The device ID is ignored, as in `deviceStopStream`: the stream ID alone selects what is started.
std::int32_t deviceStartStream(SorvenCameraPluginRef, std::uint32_t, std::uint32_t streamID) {
    auto* stream = ObjectRegistry::shared().findAs<Stream>(streamID);
    if (!stream) return kBadObject;
    stream->start();
    return 0;
}

std::int32_t deviceStopStream(SorvenCameraPluginRef, std::uint32_t, std::uint32_t streamID) {
    auto* stream = ObjectRegistry::shared().findAs<Stream>(streamID);
    if (!stream) return kBadObject;
    stream->stop();
    return 0;
}

// Serves two entries of the table, both of which refuse.
std::int32_t deviceCommand(SorvenCameraPluginRef, std::uint32_t, void*) { return kIllegal; }

// The output pointer is checked before the lookup, and the stream receives the callback and its
// `refCon` unchanged.
std::int32_t copyBufferQueue(SorvenCameraPluginRef, std::uint32_t streamID, SorvenCameraQueueAlteredProc proc,
                             void* refCon, SorvenCameraBufferQueue** outQueue) {
    if (!outQueue) return kBadObject;
    auto* stream = ObjectRegistry::shared().findAs<Stream>(streamID);
    if (!stream) return kBadObject;
    return stream->copyBufferQueue(proc, refCon, outQueue);
}

// Fills two table entries; the deck controls all refuse the operation without looking at the
// stream ID.
std::int32_t deckPlay(SorvenCameraPluginRef, std::uint32_t) { return kIllegal; }
std::int32_t deckJog(SorvenCameraPluginRef, std::uint32_t, std::int32_t) { return kIllegal; }
std::int32_t deckCueTo(SorvenCameraPluginRef, std::uint32_t, double, bool) { return kIllegal; }

}  // namespace

// The initialisers are positional and have to follow the field order of the interface struct.
// Entries with the same signature, such as `deviceSuspend` and `deviceResume`, could be swapped
// without a compile error. The language makes the first-use construction of the static
// thread-safe, so host threads may race to get here.
const SorvenCameraPluginInterface& pluginInterface() {
    // Built once, on first use, and never freed: hosts keep the reference.
    static const SorvenCameraPluginInterface table{
        SORVEN_CAMERA_PLUGIN_INTERFACE_VERSION,
        nullptr,
        &queryInterface,
        &addRef,
        &release,
        &initialize,
        &initializeWithObjectID,
        &teardown,
        &objectShow,
        &hasProperty,
        &isPropertySettable,
        &getPropertyDataSize,
        &getPropertyData,
        &setPropertyData,
        &deviceSuspend,
        &deviceResume,
        &deviceStartStream,
        &deviceStopStream,
        &deviceCommand,
        &deviceCommand,
        &copyBufferQueue,
        &deckPlay,
        &deckPlay,
        &deckJog,
        &deckCueTo,
    };
    return table;
}

}  // namespace sorven::camera
