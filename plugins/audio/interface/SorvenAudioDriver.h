/* The audio driver plug-in's C interface: what a host that loads
 * libsorven-audio.so with dlopen sees. The library exports one symbol,
 * `SorvenAudio_Create`; everything else is reached through the table it
 * returns. Values shared with the camera plug-in (UUIDs, property addresses,
 * texts, audio records) are in plugins/common/PluginTypes.h.
 *
 * Threads: the host may call the table from any of its threads. The I/O
 * entries (GetZeroTimeStamp, WillDo/Begin/Do/EndIOOperation) are made for the
 * host's real-time I/O thread: they allocate nothing, take no lock and never
 * wait. Property entries and Start/StopIO are for ordinary threads.
 *
 * Results: 0 on success; the four-character codes below where the driver's
 * contract names one; a negative errno where it does not (-EINVAL for a null
 * out-pointer or reference, -EMSGSIZE for a buffer too small for a value,
 * -ENOMEM when the loop-back storage cannot be had). */
#ifndef SORVEN_AUDIO_DRIVER_H
#define SORVEN_AUDIO_DRIVER_H

#include <stdbool.h>
#include <stdint.h>
#include <sys/types.h>

#include "plugins/common/PluginTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Requested type of the factory: the audio server plug-in type. */
#define SORVEN_AUDIO_PLUGIN_TYPE_UUID "443ABAB8-E7B3-491A-B985-BEB9187030DB"
/* QueryInterface answers for these two. */
#define SORVEN_AUDIO_DRIVER_INTERFACE_UUID "EEA5773D-CC43-49F1-8E00-8F96E7D23B17"
#define SORVEN_UNKNOWN_INTERFACE_UUID "00000000-0000-0000-C000-000000000046"

#define SORVEN_AUDIO_DRIVER_INTERFACE_VERSION 1u
#define SORVEN_AUDIO_HOST_INTERFACE_VERSION 1u

/* Result codes. */
#define SORVEN_AUDIO_ERROR_BAD_OBJECT SORVEN_FOURCC('!', 'o', 'b', 'j')
#define SORVEN_AUDIO_ERROR_BAD_DEVICE SORVEN_FOURCC('!', 'd', 'e', 'v')
#define SORVEN_AUDIO_ERROR_BAD_STREAM SORVEN_FOURCC('!', 's', 't', 'r')
#define SORVEN_AUDIO_ERROR_ILLEGAL_OPERATION SORVEN_FOURCC('n', 'o', 'p', 'e')
#define SORVEN_AUDIO_ERROR_UNSUPPORTED_OPERATION SORVEN_FOURCC('u', 'n', 'o', 'p')
#define SORVEN_AUDIO_ERROR_UNSPECIFIED SORVEN_FOURCC('w', 'h', 'a', 't')
#define SORVEN_AUDIO_NO_INTERFACE ((int32_t)0x80000004u)

/* I/O operations. */
#define SORVEN_AUDIO_IO_READ_INPUT SORVEN_FOURCC('r', 'e', 'a', 'd')
#define SORVEN_AUDIO_IO_WRITE_MIX SORVEN_FOURCC('r', 'i', 't', 'e')

/* Property scopes. */
#define SORVEN_AUDIO_SCOPE_GLOBAL SORVEN_FOURCC('g', 'l', 'o', 'b')
#define SORVEN_AUDIO_SCOPE_INPUT SORVEN_FOURCC('i', 'n', 'p', 't')
#define SORVEN_AUDIO_SCOPE_OUTPUT SORVEN_FOURCC('o', 'u', 't', 'p')

typedef struct SorvenAudioHostInterface SorvenAudioHostInterface;
typedef const SorvenAudioHostInterface* SorvenAudioHostRef;

/* What the driver calls back: the host fills one of these and keeps it
 * alive while the driver may call it. `PropertiesChanged` is called on the
 * thread that changed the value, after the new value is stored. */
struct SorvenAudioHostInterface {
    uint32_t version;
    int32_t (*PropertiesChanged)(SorvenAudioHostRef host, uint32_t objectID, uint32_t numberAddresses,
                                 const SorvenPropertyAddress* addresses);
};

/* One client of the device. `bundleID` may be null; the driver copies it. */
typedef struct SorvenAudioClientInfo {
    uint32_t clientID;
    pid_t processID;
    bool isNativeEndian;
    const SorvenText* bundleID;
} SorvenAudioClientInfo;

typedef struct SorvenAudioTimeStamp {
    double sampleTime;
    uint64_t hostTime;
    double rateScalar;
    uint32_t flags;
} SorvenAudioTimeStamp;

/* One I/O cycle: reads use `inputTime.sampleTime`, writes
 * `outputTime.sampleTime`, both in frames from the device's zero time. */
typedef struct SorvenAudioIOCycleInfo {
    uint64_t cycleCounter;
    uint32_t nominalIOBufferFrameSize;
    SorvenAudioTimeStamp inputTime;
    SorvenAudioTimeStamp outputTime;
    SorvenAudioTimeStamp currentTime;
} SorvenAudioIOCycleInfo;

typedef struct SorvenAudioDriverInterface SorvenAudioDriverInterface;
/* What the factory returns: a pointer to the driver's pointer to its table. */
typedef const SorvenAudioDriverInterface* const* SorvenAudioDriverRef;

/* The driver's table. `version` tells how many entries follow; entries are
 * only ever appended. Every entry takes the reference the factory returned. */
struct SorvenAudioDriverInterface {
    uint32_t version;
    void* _reserved;
    int32_t (*QueryInterface)(void* driver, SorvenUUIDBytes interfaceID, void** outInterface);
    uint32_t (*AddRef)(void* driver);
    uint32_t (*Release)(void* driver);
    int32_t (*Initialize)(SorvenAudioDriverRef driver, SorvenAudioHostRef host);
    int32_t (*CreateDevice)(SorvenAudioDriverRef driver, const SorvenRef* description,
                            const SorvenAudioClientInfo* clientInfo, uint32_t* outDeviceObjectID);
    int32_t (*DestroyDevice)(SorvenAudioDriverRef driver, uint32_t deviceObjectID);
    int32_t (*AddDeviceClient)(SorvenAudioDriverRef driver, uint32_t deviceObjectID,
                               const SorvenAudioClientInfo* clientInfo);
    int32_t (*RemoveDeviceClient)(SorvenAudioDriverRef driver, uint32_t deviceObjectID,
                                  const SorvenAudioClientInfo* clientInfo);
    int32_t (*PerformDeviceConfigurationChange)(SorvenAudioDriverRef driver, uint32_t deviceObjectID,
                                                uint64_t changeAction, void* changeInfo);
    int32_t (*AbortDeviceConfigurationChange)(SorvenAudioDriverRef driver, uint32_t deviceObjectID,
                                              uint64_t changeAction, void* changeInfo);
    bool (*HasProperty)(SorvenAudioDriverRef driver, uint32_t objectID, pid_t clientProcessID,
                        const SorvenPropertyAddress* address);
    int32_t (*IsPropertySettable)(SorvenAudioDriverRef driver, uint32_t objectID, pid_t clientProcessID,
                                  const SorvenPropertyAddress* address, bool* outIsSettable);
    int32_t (*GetPropertyDataSize)(SorvenAudioDriverRef driver, uint32_t objectID, pid_t clientProcessID,
                                   const SorvenPropertyAddress* address, uint32_t qualifierDataSize,
                                   const void* qualifierData, uint32_t* outDataSize);
    int32_t (*GetPropertyData)(SorvenAudioDriverRef driver, uint32_t objectID, pid_t clientProcessID,
                               const SorvenPropertyAddress* address, uint32_t qualifierDataSize,
                               const void* qualifierData, uint32_t dataSize, uint32_t* outDataSize, void* outData);
    int32_t (*SetPropertyData)(SorvenAudioDriverRef driver, uint32_t objectID, pid_t clientProcessID,
                               const SorvenPropertyAddress* address, uint32_t qualifierDataSize,
                               const void* qualifierData, uint32_t dataSize, const void* data);
    int32_t (*StartIO)(SorvenAudioDriverRef driver, uint32_t deviceObjectID, uint32_t clientID);
    int32_t (*StopIO)(SorvenAudioDriverRef driver, uint32_t deviceObjectID, uint32_t clientID);
    int32_t (*GetZeroTimeStamp)(SorvenAudioDriverRef driver, uint32_t deviceObjectID, uint32_t clientID,
                                double* outSampleTime, uint64_t* outHostTime, uint64_t* outSeed);
    int32_t (*WillDoIOOperation)(SorvenAudioDriverRef driver, uint32_t deviceObjectID, uint32_t clientID,
                                 uint32_t operationID, bool* outWillDo, bool* outWillDoInPlace);
    int32_t (*BeginIOOperation)(SorvenAudioDriverRef driver, uint32_t deviceObjectID, uint32_t clientID,
                                uint32_t operationID, uint32_t ioBufferFrameSize,
                                const SorvenAudioIOCycleInfo* ioCycleInfo);
    int32_t (*DoIOOperation)(SorvenAudioDriverRef driver, uint32_t deviceObjectID, uint32_t streamObjectID,
                             uint32_t clientID, uint32_t operationID, uint32_t ioBufferFrameSize,
                             const SorvenAudioIOCycleInfo* ioCycleInfo, void* ioMainBuffer, void* ioSecondaryBuffer);
    int32_t (*EndIOOperation)(SorvenAudioDriverRef driver, uint32_t deviceObjectID, uint32_t clientID,
                              uint32_t operationID, uint32_t ioBufferFrameSize,
                              const SorvenAudioIOCycleInfo* ioCycleInfo);
};

/* The factory: the driver's reference for the audio server plug-in type,
 * null for a null or any other type. `allocator` is not used. */
typedef SorvenAudioDriverRef (*SorvenAudio_CreateFunction)(void* allocator, const SorvenUUIDBytes* requestedType);
SorvenAudioDriverRef SorvenAudio_Create(void* allocator, const SorvenUUIDBytes* requestedType);

#ifdef __cplusplus
}
#endif

#endif /* SORVEN_AUDIO_DRIVER_H */
