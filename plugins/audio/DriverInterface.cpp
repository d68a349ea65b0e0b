// The C table of the driver: each entry finds its driver from the reference
// it is given, checks the object and the pointers, and hands over to the
// driver, the object's property table or the device.
#include <cerrno>

#include "plugins/audio/Driver.h"

namespace sorven::audio {

namespace {

// Takes both the plain pointers of the first three entries and the typed driver references, since
// each is the address of a handle's table member.
Driver* driverOf(const void* ref) { return Driver::fromRef(ref); }

std::int32_t queryInterface(void* ref, SorvenUUIDBytes interfaceID, void** outInterface) {
    auto* driver = driverOf(ref);
    return driver ? driver->queryInterface(interfaceID, outInterface) : -EINVAL;
}

std::uint32_t addRef(void* ref) {
    auto* driver = driverOf(ref);
    // The return type is a count and has no room for an error code, so a null reference reads as
    // 0; release does the same.
    return driver ? driver->addRef() : 0;
}

std::uint32_t release(void* ref) {
    auto* driver = driverOf(ref);
    return driver ? driver->release() : 0;
}

std::int32_t initialize(SorvenAudioDriverRef ref, SorvenAudioHostRef host) {
    auto* driver = driverOf(ref);
    return driver ? driver->initialize(host) : -EINVAL;
}

// The one device comes from initialize and cannot be added or removed by the host, so this entry
// and destroyDevice refuse without looking at the reference or the arguments.
std::int32_t createDevice(SorvenAudioDriverRef, const SorvenRef*, const SorvenAudioClientInfo*, std::uint32_t*) {
    return SORVEN_AUDIO_ERROR_UNSUPPORTED_OPERATION;
}

std::int32_t destroyDevice(SorvenAudioDriverRef, std::uint32_t) { return SORVEN_AUDIO_ERROR_UNSUPPORTED_OPERATION; }

// Clients are kept per driver, not per device, so the device number is ignored here and in
// removeDeviceClient; an unknown number does not fail.
std::int32_t addDeviceClient(SorvenAudioDriverRef ref, std::uint32_t, const SorvenAudioClientInfo* clientInfo) {
    auto* driver = driverOf(ref);
    return driver ? driver->addDeviceClient(clientInfo) : -EINVAL;
}

std::int32_t removeDeviceClient(SorvenAudioDriverRef ref, std::uint32_t, const SorvenAudioClientInfo* clientInfo) {
    auto* driver = driverOf(ref);
    return driver ? driver->removeDeviceClient(clientInfo) : -EINVAL;
}

// Fills two neighbouring slots of the table, which share this signature. No change is ever
// pending, so it reports success whatever it is given.
std::int32_t configurationChange(SorvenAudioDriverRef, std::uint32_t, std::uint64_t, void*) { return 0; }

// The object a property entry is about, or null: `result` then says why.
const AudioObject* propertyObject(SorvenAudioDriverRef ref, std::uint32_t objectID,
                                  const SorvenPropertyAddress* address, std::int32_t& result) {
    // The order of the checks decides the error: object 99 with a null address gives
    // SORVEN_AUDIO_ERROR_BAD_OBJECT, because the object is looked up first. `result` is written
    // only on failure, so callers start it at 0.
    auto* driver = driverOf(ref);
    if (!driver) {
        result = -EINVAL;
        return nullptr;
    }
    const auto* object = driver->object(objectID);
    if (!object) {
        result = SORVEN_AUDIO_ERROR_BAD_OBJECT;
        return nullptr;
    }
    if (!address) {
        result = -EINVAL;
        return nullptr;
    }
    return object;
}

bool hasProperty(SorvenAudioDriverRef ref, std::uint32_t objectID, pid_t, const SorvenPropertyAddress* address) {
    std::int32_t result = 0;
    const auto* object = propertyObject(ref, objectID, address, result);
    // Null driver, unknown object and null address all come out as false, as a bool cannot carry
    // `result`. The address is dereferenced only after propertyObject has found it non-null.
    return object && object->properties().hasProperty(*address);
}

// The process number is ignored in the property entries, so each process gets the same answer.
std::int32_t isPropertySettable(SorvenAudioDriverRef ref, std::uint32_t objectID, pid_t,
                                const SorvenPropertyAddress* address, bool* outIsSettable) {
    std::int32_t result = 0;
    const auto* object = propertyObject(ref, objectID, address, result);
    return object ? object->properties().isPropertySettable(*address, outIsSettable) : result;
}

std::int32_t getPropertyDataSize(SorvenAudioDriverRef ref, std::uint32_t objectID, pid_t,
                                 const SorvenPropertyAddress* address, std::uint32_t qualifierDataSize,
                                 const void* qualifierData, std::uint32_t* outDataSize) {
    std::int32_t result = 0;
    const auto* object = propertyObject(ref, objectID, address, result);
    return object ? object->properties().getPropertyDataSize(*address, qualifierDataSize, qualifierData, outDataSize)
                  : result;
}

std::int32_t getPropertyData(SorvenAudioDriverRef ref, std::uint32_t objectID, pid_t,
                             const SorvenPropertyAddress* address, std::uint32_t qualifierDataSize,
                             const void* qualifierData, std::uint32_t dataSize, std::uint32_t* outDataSize,
                             void* outData) {
    std::int32_t result = 0;
    const auto* object = propertyObject(ref, objectID, address, result);
    // The qualifier goes through untouched because some answers depend on it: the plug-in's 'uidd'
    // entry reads a text pointer out of it.
    return object ? object->properties().getPropertyData(*address, qualifierDataSize, qualifierData, dataSize,
                                                         outDataSize, outData)
                  : result;
}

std::int32_t setPropertyData(SorvenAudioDriverRef ref, std::uint32_t objectID, pid_t,
                             const SorvenPropertyAddress* address, std::uint32_t qualifierDataSize,
                             const void* qualifierData, std::uint32_t dataSize, const void* data) {
    std::int32_t result = 0;
    const auto* object = propertyObject(ref, objectID, address, result);
    // Setting 'bcvl' on a mute control leads to MuteControl::setMuted, which may call back into
    // the host through Driver::propertiesChanged.
    return object ? object->properties().setPropertyData(*address, qualifierDataSize, qualifierData, dataSize, data)
                  : result;
}

// The device an I/O entry is about, or null: `result` then says why.
Device* ioDevice(SorvenAudioDriverRef ref, std::uint32_t deviceID, std::int32_t& result) {
    auto* driver = driverOf(ref);
    if (!driver) {
        result = -EINVAL;
        return nullptr;
    }
    auto* device = driver->device(deviceID);
    // A number that names a stream or control fails just like an unknown one, and so does the
    // device's own number before initialize has registered it.
    if (!device) result = SORVEN_AUDIO_ERROR_BAD_DEVICE;
    return device;
}

// The last number is ignored: the device is told that I/O starts, not for whom. stopIO mirrors
// this.
std::int32_t startIO(SorvenAudioDriverRef ref, std::uint32_t deviceID, std::uint32_t) {
    std::int32_t result = 0;
    auto* device = ioDevice(ref, deviceID, result);
    return device ? device->startIO() : result;
}

std::int32_t stopIO(SorvenAudioDriverRef ref, std::uint32_t deviceID, std::uint32_t) {
    std::int32_t result = 0;
    auto* device = ioDevice(ref, deviceID, result);
    return device ? device->stopIO() : result;
}

std::int32_t getZeroTimeStamp(SorvenAudioDriverRef ref, std::uint32_t deviceID, std::uint32_t, double* outSampleTime,
                              std::uint64_t* outHostTime, std::uint64_t* outSeed) {
    std::int32_t result = 0;
    auto* device = ioDevice(ref, deviceID, result);
    if (!device) return result;
    // Device::zeroTimeStamp skips null outputs, but the host needs all three values, so one
    // missing pointer fails the call before the device moves its period count on. A bad device is
    // reported ahead of a null pointer.
    if (!outSampleTime || !outHostTime || !outSeed) return -EINVAL;
    device->zeroTimeStamp(outSampleTime, outHostTime, outSeed);
    return 0;
}

std::int32_t willDoIOOperation(SorvenAudioDriverRef ref, std::uint32_t deviceID, std::uint32_t, std::uint32_t operation,
                               bool* outWillDo, bool* outWillDoInPlace) {
    std::int32_t result = 0;
    // The device is looked up only to validate the number; the answer is a static function of the
    // operation and is the same for any device.
    if (!ioDevice(ref, deviceID, result)) return result;
    if (!outWillDo || !outWillDoInPlace) return -EINVAL;
    Device::willDoIOOperation(operation, outWillDo, outWillDoInPlace);
    return 0;
}

// Stands in both the begin and the end slot. There is nothing to set up or tear down around a
// transfer, since Device::doIOOperation marks the ring as in use and releases it within its own
// call.
std::int32_t beginOrEndIOOperation(SorvenAudioDriverRef ref, std::uint32_t deviceID, std::uint32_t, std::uint32_t,
                                   std::uint32_t, const SorvenAudioIOCycleInfo*) {
    std::int32_t result = 0;
    return ioDevice(ref, deviceID, result) ? 0 : result;
}

std::int32_t doIOOperation(SorvenAudioDriverRef ref, std::uint32_t deviceID, std::uint32_t streamID, std::uint32_t,
                           std::uint32_t operation, std::uint32_t frameCount, const SorvenAudioIOCycleInfo* cycleInfo,
                           void* mainBuffer, void*) {
    std::int32_t result = 0;
    auto* device = ioDevice(ref, deviceID, result);
    // The final buffer pointer is ignored: samples are moved in mainBuffer alone, which matches
    // the in-place answer of willDoIOOperation. The device itself checks the stream, operation,
    // buffer and cycle times.
    return device ? device->doIOOperation(streamID, operation, frameCount, cycleInfo, mainBuffer) : result;
}

// Slots are filled by position, so the order must follow the struct's members exactly. Neighbours
// of one type, such as addRef and release or startIO and stopIO, could be swapped without a
// compile error. Being constexpr, the table exists before any run-time initialisation.
constexpr SorvenAudioDriverInterface kInterface{
    SORVEN_AUDIO_DRIVER_INTERFACE_VERSION,
    nullptr,
    &queryInterface,
    &addRef,
    &release,
    &initialize,
    &createDevice,
    &destroyDevice,
    &addDeviceClient,
    &removeDeviceClient,
    &configurationChange,
    &configurationChange,
    &hasProperty,
    &isPropertySettable,
    &getPropertyDataSize,
    &getPropertyData,
    &setPropertyData,
    &startIO,
    &stopIO,
    &getZeroTimeStamp,
    &willDoIOOperation,
    &beginOrEndIOOperation,
    &doIOOperation,
    &beginOrEndIOOperation,
};

}  // namespace

// One table serves every driver; what tells drivers apart is the handle around the table pointer.
// Its static storage keeps the pointer in each handle valid.
const SorvenAudioDriverInterface& driverInterface() { return kInterface; }

}  // namespace sorven::audio
